#pragma once

// The blocks and their allocators live beside the storage wrapper, which
// sends blocks and reports the allocator properties of its sessions.
#include "common/storage/qel-datablock.h"
