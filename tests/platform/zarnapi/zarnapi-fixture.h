// A fresh server root in a temporary directory for every test, built through
// the admin library, with two nodes and an option file, and the library set up.
#ifndef ZARNAPI_FIXTURE_H
#define ZARNAPI_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/zarnapi/brvapi.h"
#include "tools/brvadm/brv-admin.h"

class ZarnapiTest : public ::testing::Test {
public:
    // Bytes of an object beyond what the catalogue keeps itself: an object
    // this large has a data file.
    static constexpr size_t kWithDataFile = 100000;

protected:
    static constexpr const char* kAlphaPw = "Alpha-Secret-7531";
    static constexpr const char* kBetaPw = "Beta-Secret-8642";

    void SetUp() override;
    void TearDown() override;

    // Server settings are read at every session open, so tests change them before opening.
    void changeConfig(void (*change)(BRV_ServerConfig&));
    void writeOptionFile(const std::string& extraLines, const std::string& path = "");

    struct OpenArgs {
        const char* node = "alpha";
        const char* password = kAlphaPw;
        const char* optFile = nullptr;  // null = the set-up's option file
        bool buffers = false;
        uint8_t numBuffers = 0;
    };
    int16_t tryOpen(uint32_t& handle, const OpenArgs& args);
    uint32_t open(const OpenArgs& args);
    uint32_t open() { return open(OpenArgs{}); }

    static brvObjName name(const std::string& fs, const std::string& hl, const std::string& ll);
    static brvDataBlk block(void* buffer, uint32_t length);
    void registerFs(uint32_t h, const std::string& fs);
    // Registers the file space, begins a transaction, binds and opens the send
    // of one object (owner "tester", object info "info"), checking each step.
    void beginSend(uint32_t h, const std::string& fs, const std::string& hl, const std::string& ll,
                   const std::string& descr = "", const char* mc = nullptr, uint64_t estimate = 0);
    // Begins a transaction, binds and sends one object with data; returns its
    // id after the commit, or leaves the transaction open (and returns 0).
    uint64_t sendOne(uint32_t h, const std::string& fs, const std::string& hl, const std::string& ll,
                     const std::string& data, const std::string& descr = "", const char* mc = nullptr,
                     bool commit = true);
    uint64_t store(uint32_t h, const std::string& ll, const std::string& data, const std::string& descr = "")
    {
        return sendOne(h, "FS", "\\HL", ll, data, descr);
    }
    struct Found {
        uint64_t id;
        std::string hl, ll, descr, mc;
        uint64_t estimate;
        std::string objInfo;
        brvDate insDate, expDate;
        uint32_t restore[5];
        uint8_t media;
    };
    // Runs an archive query to its end; rc gets the code that ended it.
    std::vector<Found> query(uint32_t h, const std::string& fs, const std::string& hl, const std::string& ll,
                             const char* descr = nullptr, int16_t* endRc = nullptr);
    std::string fetch(uint32_t h, uint64_t id, uint32_t bufferLength = 65536);
    // Begins the get of one object; mGetId holds its id for brvGetObj.
    int16_t beginGet(uint32_t h, uint64_t id);
    brvUint64 mGetId{};
    BRV_Admin& admin() { return *mAdmin; }
    // What the library wrote to its log ("brvstandin.log") so far.
    std::string libraryLog() const;
    static brvUint64 pair(uint64_t v) { return brvUint64{uint32_t(v >> 32), uint32_t(v)}; }
    static uint64_t value(const brvUint64& p) { return (uint64_t(p.hi) << 32) | p.lo; }
    static std::string bytes(size_t n, uint32_t seed);

    std::string mDir;
    std::string mRoot;
    std::string mOptFile;
    std::string mLogDir;
    std::unique_ptr<BRV_Admin> mAdmin;
};

#endif
