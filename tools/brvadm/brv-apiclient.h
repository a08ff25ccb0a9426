// A small client of the storage-manager library for the command line: sets
// the library up with one option file, opens one session, and stores a local
// file as one archive object or reads one back. Everything goes through the
// exported brv* functions, as any other caller's would.
#ifndef BRV_APICLIENT_H
#define BRV_APICLIENT_H

#include <cstdint>
#include <stdexcept>
#include <string>

class BRV_ApiClient {
public:
    class Failure : public std::runtime_error {
    public:
        Failure(int16_t rc, const std::string& what) : std::runtime_error(what), mRc(rc) {}
        int16_t rc() const { return mRc; }

    private:
        int16_t mRc;
    };

    // Throws Failure with the library's text when set-up or logon fail.
    BRV_ApiClient(const std::string& optFile, const std::string& node, const std::string& password);
    ~BRV_ApiClient();
    BRV_ApiClient(const BRV_ApiClient&) = delete;
    BRV_ApiClient& operator=(const BRV_ApiClient&) = delete;

    // Returns the new object's id.
    uint64_t store(const std::string& fs, const std::string& hl, const std::string& ll, const std::string& descr,
                   const std::string& localFile, uint32_t chunk);
    // Returns the number of bytes written to localFile.
    uint64_t fetch(uint64_t id, const std::string& localFile, uint32_t chunk);

private:
    [[noreturn]] void fail(const char* call, int16_t rc, uint16_t reason = 0);
    uint32_t mHandle = 0;
};

#endif
