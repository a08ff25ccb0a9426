#pragma once

// Shared pieces of the pipeline tests: the catalogue, the message number of
// whatever a call throws, and stand-in properties that carry the class names
// of the allocator chain, so that chains can be built before the concrete
// allocators exist.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pipeline/qel-datablockallocator.h"
#include "library/base/catalogue-test-support.h"
#include "library/base/qel-exception.h"

namespace pipetest {

// The message number of the QEL_Exception the call throws; 0 when it returns,
// -2 for anything that is not a QEL_Exception.
inline int32_t numberOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QEL_Exception& e) {
        return e.getMessage().getNumber();
    } catch (...) {
        return -2;
    }
    return 0;
}

inline std::string narrow(const QEL_WString& text)
{
    return cattest::text(text);
}

// Records which allocators a chain consists of, outermost first.
class ChainRecordingAllocator : public QEL_DataBlockAllocator {
public:
    ChainRecordingAllocator(std::string name, QEL_CountedPointer<QEL_DataBlockAllocator> pcNext)
        : mName(std::move(name)),
          mpcNext(std::move(pcNext))
    {}
    // The names of this allocator and those it wraps; "plain" for the end.
    static std::vector<std::string> chainOf(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator)
    {
        std::vector<std::string> names;
        QEL_DataBlockAllocator* p = pcAllocator.get();
        while (p != nullptr) {
            auto* recording = dynamic_cast<ChainRecordingAllocator*>(p);
            if (recording == nullptr) {
                names.push_back("plain");
                break;
            }
            names.push_back(recording->mName);
            p = recording->mpcNext.get();
        }
        return names;
    }

private:
    std::string mName;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcNext;
};

// A chainable property under any class name; it refuses successors whose
// class names are listed in refused, and counts the merges it took.
class NamedChainableProperty : public QEL_DataBlockAllocator::ChainableProperty {
public:
    explicit NamedChainableProperty(std::string className, std::vector<std::string> refused = {})
        : mClassName(std::move(className)),
          mRefused(std::move(refused))
    {}
    QEL_WString getClassName() const override { return QEL_WString(mClassName.c_str()); }
    NamedChainableProperty* clone() const override { return new NamedChainableProperty(*this); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == getClassName() || ChainableProperty::isInstanceOf(name);
    }
    QEL_WString getDescription() const override { return QEL_WString(("desc:" + mClassName).c_str()); }
    void mergeData(const Property& /*other*/) override { ++mMerges; }
    QEL_CountedPointer<QEL_DataBlockAllocator> createChainedInstance(
        const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext) override
    {
        return QEL_CountedPointer<QEL_DataBlockAllocator>(new ChainRecordingAllocator(mClassName, pcNext));
    }
    void checkSuccessors(QEL_DataBlockAllocator::PropertyTable& rest) override
    {
        for (const std::string& name : mRefused) {
            if (rest.hasProperty(QEL_WString(name.c_str()))) {
                throw QEL_DataBlockAllocator::IncompatiblePropertiesException(*this, rest);
            }
        }
    }
    int32_t merges() const { return mMerges; }

private:
    std::string mClassName;
    std::vector<std::string> mRefused;
    int32_t mMerges = 0;
};

// An end-of-chain property under any class name; like the plain property it
// accepts nothing after it, and builds a recording allocator.
class NamedEndProperty : public QEL_DataBlockAllocator::Property {
public:
    explicit NamedEndProperty(std::string className) : mClassName(std::move(className)) {}
    QEL_WString getClassName() const override { return QEL_WString(mClassName.c_str()); }
    NamedEndProperty* clone() const override { return new NamedEndProperty(*this); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == getClassName() || Property::isInstanceOf(name);
    }
    QEL_WString getDescription() const override { return QEL_WString(("desc:" + mClassName).c_str()); }
    QEL_CountedPointer<QEL_DataBlockAllocator> createDefaultInstance(
        QEL_DataBlockAllocator::PropertyTable& rest) override
    {
        if (rest.entries() != 0) {
            throw QEL_DataBlockAllocator::IncompatiblePropertiesException(*this, rest);
        }
        return QEL_CountedPointer<QEL_DataBlockAllocator>(
            new ChainRecordingAllocator(mClassName, QEL_CountedPointer<QEL_DataBlockAllocator>()));
    }

private:
    std::string mClassName;
};

// Every pipeline test suite derives from this, so the catalogue is open.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

}  // namespace pipetest
