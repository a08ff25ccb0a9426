// Failure inside the store, carrying the return code the caller is answered with.
#ifndef BRV_ERROR_H
#define BRV_ERROR_H

#include <cstdint>
#include <stdexcept>
#include <string>

class BRV_Error : public std::runtime_error {
public:
    BRV_Error(int16_t rc, const std::string& what) : std::runtime_error(what), mRc(rc) {}
    int16_t rc() const { return mRc; }

private:
    int16_t mRc;
};

#endif
