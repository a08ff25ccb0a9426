/*
 * Gives the observer interface its virtual destructor, through which the observable deletes
 * observers of derived classes.
 */
#include "dravik/acceptor/qel-observer.h"

QEL_Observer::~QEL_Observer() = default;
