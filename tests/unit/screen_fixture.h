// A fresh program screen for tests: the headless console with both window managers
// started and the menu's colours at their start values, all released afterwards.
#pragma once

#include <gtest/gtest.h>

#include "menu/menu.h"
#include "platform/headless/headless_console.h"
#include "windows/window_manager.h"

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        StartMainWindows();
        StartMenuWindows();
        MenuBarAttribute = 0x70;
        MenuTextAttribute = 0x0E;
    }
    void TearDown() override {
        ShutDownWindowManager(MenuWindows);
        ShutDownWindowManager(MainWindows);
    }
};
