// Whether the monitor is dark, decided from what the X server reports of its
// own screen saver and of DPMS. Xvfb and Xorg's dummy driver have no DPMS, so
// these cases cannot be shown on a server here.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include "platform/x11/blanking.h"
// After Xlib, which blanking.h brings.
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <ostream>
#include <string>

namespace wireglobe::x11 {
namespace {

struct DarkCase {
    std::string name;
    BlankingReport report;
    bool dark;
};

void PrintTo(const DarkCase& c, std::ostream* out) { *out << c.name; }

BlankingReport saver(int state) { return {state, false, false, DPMSModeOn}; }
BlankingReport dpms(bool enabled, unsigned level, int saver_state = ScreenSaverOff) {
    return {saver_state, true, enabled, level};
}

class MonitorDarkTest : public ::testing::TestWithParam<DarkCase> {};

TEST_P(MonitorDarkTest, FromTheServersSaverAndPowerLevel) {
    EXPECT_EQ(monitor_dark(GetParam().report), GetParam().dark);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, MonitorDarkTest,
    ::testing::Values(
        // The server's own screen saver, without DPMS.
        DarkCase{"SaverOff", saver(ScreenSaverOff), false}, DarkCase{"SaverOn", saver(ScreenSaverOn), true},
        DarkCase{"SaverCycling", saver(ScreenSaverCycle), true},
        DarkCase{"SaverDisabled", saver(ScreenSaverDisabled), false},
        // DPMS enabled: only "on" shows anything.
        DarkCase{"PowerOn", dpms(true, DPMSModeOn), false}, DarkCase{"PowerStandby", dpms(true, DPMSModeStandby), true},
        DarkCase{"PowerSuspend", dpms(true, DPMSModeSuspend), true},
        DarkCase{"PowerOff", dpms(true, DPMSModeOff), true},
        // DPMS disabled: a level it still reports powers nothing down.
        DarkCase{"DisabledPowerOff", dpms(false, DPMSModeOff), false},
        DarkCase{"DisabledPowerStandby", dpms(false, DPMSModeStandby), false},
        // A server without DPMS has no level to go by.
        DarkCase{"NotCapablePowerOff", {ScreenSaverOff, false, true, DPMSModeOff}, false},
        // Either one is enough.
        DarkCase{"SaverOnPowerOn", dpms(true, DPMSModeOn, ScreenSaverOn), true},
        DarkCase{"SaverOnDpmsDisabled", dpms(false, DPMSModeOn, ScreenSaverOn), true},
        DarkCase{"SaverOffPowerSuspend", dpms(true, DPMSModeSuspend, ScreenSaverOff), true},
        DarkCase{"SaverOnPowerOff", dpms(true, DPMSModeOff, ScreenSaverOn), true},
        DarkCase{"SaverDisabledPowerOff", dpms(true, DPMSModeOff, ScreenSaverDisabled), true},
        DarkCase{"SaverDisabledPowerOn", dpms(true, DPMSModeOn, ScreenSaverDisabled), false}),
    [](const ::testing::TestParamInfo<DarkCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::x11
