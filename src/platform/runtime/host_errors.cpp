// Mapping of errno values to DOS error numbers.
#include "platform/runtime/host_errors.h"

#include <cerrno>

#include "platform/runtime/runtime.h"

// Sorts errno values into groups that share one DOS number. The operation matters only for ENOENT,
// EIO and codes not listed; the others map the same way whatever the call was doing.
int DosErrorOf(int hostError, HostOperation operation) {
    switch (hostError) {
    case ENOENT:
        return operation == HostOperation::Open ? ErrorFileNotFound : ErrorPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return ErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
        return ErrorAccessDenied;
    case EROFS:
        return ErrorWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorWriteFault;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ErrorDriveNotReady;
    case EIO:
        return operation == HostOperation::Write ? ErrorDeviceWriteFault : ErrorReadFault;
    default:
        // An unlisted code still gets a number from the operation: EINVAL gives 100 on a read, 101
        // on a write and 5 on an open.
        if (operation == HostOperation::Read) return ErrorReadFault;
        if (operation == HostOperation::Write) return ErrorWriteFault;
        return ErrorAccessDenied;
    }
}
