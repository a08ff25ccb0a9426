/*
 * Gives the interface's virtual destructor its single out-of-line definition.
 */
#include "dravik/planner/qel-zarnsessionregistry.h"

QEL_ZarnSessionRegistry::~QEL_ZarnSessionRegistry() = default;
