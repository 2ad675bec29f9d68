#pragma once

// The monitors that answer DDC/CI, in the order the I2C layer lists them,
// and their VCP features. The real access goes through libddcutil; tests put
// a fake in its place (setForTesting), since test machines have no monitor on
// an I2C bus. Each call enumerates or opens afresh and blocks for the bus's
// round trips (tens of milliseconds per monitor); any thread may call.
namespace ddcmonitors {

class DdcMonitors
{
public:
    virtual ~DdcMonitors() = default;

    // Number of monitors found on the I2C buses; 0 when none or the library
    // cannot scan.
    virtual int count() = 0;
    // The current value of a non-table VCP feature of monitor index (0-based).
    virtual bool readFeature(int index, unsigned char code, int *value) = 0;
    virtual bool writeFeature(int index, unsigned char code, int value) = 0;
};

// The access in use: libddcutil unless a test replaced it.
DdcMonitors &current();
// nullptr restores the real access; the caller keeps ownership.
void setForTesting(DdcMonitors *monitors);

} // namespace ddcmonitors
