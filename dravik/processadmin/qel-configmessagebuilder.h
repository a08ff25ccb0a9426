#pragma once

class QEL_ConfigMessage;
class QEL_Para;

// Fills the configuration message that starts a data mover's operation from
// the operation's planner. The trevle run's init handler and the library
// clients' service controllers both fill it here, so the two paths cannot
// drift apart in what they send.
//
// The two paths differ in planner values 3 and 4 (the multiplexing factor
// and the planner's integer after the multiplexing settings): a library
// service's message carries them, a trevle run's leaves them at the
// message's initial 0. No data mover reads either, and each path keeps what
// its peers have always received.
//
// Threading: the caller holds whatever guards the planner; the builder keeps
// only the reference.
class QEL_ConfigMessageBuilder {
public:
    explicit QEL_ConfigMessageBuilder(QEL_Para& planner);

    // Every field but planner text 2 and planner values 3 and 4. The
    // performance-monitor flag is read as the planner has it now, so a run
    // fills the message after it has opened the monitor.
    void fillTrevleRun(QEL_ConfigMessage& message) const;
    // The trevle run's fields, and planner values 3 and 4.
    void fillLibraryService(QEL_ConfigMessage& message) const;

private:
    QEL_Para& mPlanner;
};
