// Whether a repair is needed at all: the check of "/ifneeded" runs (a management engine or
// a scheduled task repairing a line again and again), made before the run touches
// anything. A repair hangs the line's VPN up and dials it again, which would cut off a
// user whose connection works; so the run does nothing when the line is as a repair
// leaves it: its entry connected and the cloud network's route through its interface.
#pragma once

namespace zrkq {

class TFMZRKQMonitoringMain;

// True unless the product line's VPN entry (the settings value VpnName, checked as the
// run checks it) is among RAS's active connections and the route table sends the cloud
// network (/29) through the line's VPN interface, read from the form's RAS binding and
// route table source. Anything that cannot be read (the settings file, RAS, the table)
// counts as needed, so that the repair runs and reports it as it always has. Reads only:
// no hang-up, no service call, no log entry. Never raises.
bool RepairNeeded(TFMZRKQMonitoringMain& form, bool isZora) noexcept;

}  // namespace zrkq
