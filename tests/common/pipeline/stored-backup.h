#pragma once

// Backups that tests put on a stand-in root before they look at what an
// inquiry, a deletion or a version delete does to them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/storage/zarn-test-support.h"
#include "tools/pipedrive/pipe-driver.h"

namespace pipetest {

// The stand-in root's node on a server entry of that name.
inline pipedrive::Server nodeOn(const char* server)
{
    return pipedrive::Server{server, zarntest::kNode, zarntest::kPassword};
}

// One backup of the files, one copy per server; a failure fails the test
// (callers wrap it in ASSERT_NO_FATAL_FAILURE to stop there).
inline void storeBackup(pipedrive::Driver& driver, const std::string& bid, uint32_t blockSize,
                        const std::vector<std::string>& files, const std::vector<pipedrive::Server>& servers,
                        int32_t index = 0)
{
    pipedrive::BackupSpec spec;
    spec.backupId = bid;
    spec.blockSize = blockSize;
    spec.index = index;
    spec.servers = servers;
    spec.files = files;
    const pipedrive::BackupResult stored = driver.backup(spec);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
}

}  // namespace pipetest
