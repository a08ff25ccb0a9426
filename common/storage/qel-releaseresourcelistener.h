#pragma once

// Told once when a handed-out pool resource is given back (its holder is
// destroyed).
class QEL_ReleaseResourceListener {
public:
    virtual ~QEL_ReleaseResourceListener() = default;
    virtual void resourceReleased() = 0;
};
