#pragma once
// The ramp file as a new installation gets it, byte for byte: the layout the
// acquisition software reads by line position.

namespace velmora::cerampeditor::testing {

inline constexpr char kDefaultFile[] =
    "If the collision energy specified for an EVQ dependent scan is zero, then the CE is\r\n"
    "overridden according to |CE| = (slope) * (m/z) + (intercept) up to a maximum.\r\n"
    "(Note that items are separated with tabs. Do not insert extra lines into this file.)\r\n"
    "\r\n"
    "\r\n"
    "Charge\tSlope\tIntercept\t\r\n"
    "Unknown\t0.05\t10\r\n"
    "1\t0.05\t10\r\n"
    "2\t0.05\t10\r\n"
    "3\t0.05\t10\r\n"
    "4\t0.05\t10\r\n"
    "5\t0.05\t10\r\n"
    "\r\n"
    "Maximum CE\t80\r\n";

}  // namespace velmora::cerampeditor::testing
