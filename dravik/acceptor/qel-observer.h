#pragma once

class QEL_Observable;

// What an observable calls when it has changed. Observers are owned by the
// observable they are added to and deleted with it.
//
// Threading: update runs on the thread that notifies, with the observable's
// mutex held.
class QEL_Observer {
public:
    virtual void update(QEL_Observable& observable) = 0;
    virtual ~QEL_Observer();
};
