// A node password as the store keeps it: a random salt and the PBKDF2-HMAC-
// SHA256 derivation of the password with that salt and an iteration count.
// The clear text is only ever passed through; it is never kept or written.
#ifndef BRV_PASSWORDHASH_H
#define BRV_PASSWORDHASH_H

#include <cstdint>
#include <string>

class BRV_PasswordHash {
public:
    static constexpr uint32_t kDefaultIterations = 100000;
    static constexpr size_t kSaltLength = 16;
    static constexpr size_t kHashLength = 32;

    BRV_PasswordHash() = default;
    BRV_PasswordHash(std::string salt, std::string hash, uint32_t iterations);

    // Throws BRV_Error when the random source or the derivation fails.
    static BRV_PasswordHash make(const std::string& password, uint32_t iterations);
    // Constant-time comparison of the derived value.
    bool verify(const std::string& password) const;

    const std::string& salt() const { return mSalt; }
    const std::string& hash() const { return mHash; }
    uint32_t iterations() const { return mIterations; }

private:
    static std::string derive(const std::string& password, const std::string& salt, uint32_t iterations);
    std::string mSalt;
    std::string mHash;
    uint32_t mIterations = 0;
};

#endif
