// A stand-in "libcups.so.2" that has only the first few functions the program needs:
// loaded in place of the real one, it must leave the printer not ready.
extern "C" {
void cupsSetPasswordCB2(void*, void*) {}
const char* cupsServer() { return "127.0.0.1"; }
int ippPort() { return 631; }
}
