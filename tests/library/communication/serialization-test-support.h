/*
 * Gives the serialisation tests small classes to stream, conversions between the library's strings
 * and the standard ones, and a fixture that opens the catalogue. Empty and Account write their
 * base part first, then a class header with a version, then their fields, and read back in exactly
 * that order, so writeObject and readObject have to change together. AdminAccount overrides
 * neither of the two, so it adds no class header of its own and differs from Account in its name,
 * its clone and its instance test.
 */
#pragma once

// Small serialisable classes and helpers shared by the serialisation tests.

#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-stacktracemark.h"
#include "tests/library/base/catalogue-test-support.h"

namespace sertest {

inline std::string str(const QEL_CString& text)
{
    // Passing the length keeps zero bytes inside the text, where a copy from the pointer alone
    // would stop at the first one.
    return std::string(text.data(), text.length());
}

inline QEL_CString cstr(const std::string& text)
{
    return QEL_CString(text.data(), text.size());
}

inline std::u16string ustr(const QEL_WString& text)
{
    return std::u16string(text.data(), text.length());
}

// No fields: the base header and its own, both version 1.
class Empty : public QEL_Serializable {
public:
    QEL_WString getClassName() const override { return QEL_WString(u"QEL_StatusCheckMessage"); }
    Empty* clone() const override { return new Empty(*this); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == u"QEL_StatusCheckMessage" || QEL_Serializable::isInstanceOf(name);
    }
    void writeObject(QEL_Serialization& s) const override
    {
        QEL_Serializable::writeObject(s);
        s.writeClassHeader(QEL_WString(u"QEL_StatusCheckMessage"), 1);
    }
    void readObject(QEL_Serialization& s) override
    {
        QEL_Serializable::readObject(s);
        s.readClassHeader(QEL_WString(u"QEL_StatusCheckMessage"), 1);
    }
};

// A user and a secret password; version 2 added the port.
class Account : public QEL_Serializable {
public:
    static constexpr const char16_t* kName = u"TestAccount";

    Account() = default;
    Account(const char16_t* user, const char16_t* password, int32_t port)
        : mUser(user),
          mPassword(password),
          mPort(port)
    {}
    QEL_WString getClassName() const override { return QEL_WString(kName); }
    Account* clone() const override { return new Account(*this); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == kName || QEL_Serializable::isInstanceOf(name);
    }
    void writeObject(QEL_Serialization& s) const override
    {
        QEL_Serializable::writeObject(s);
        const int32_t version = s.writeClassHeader(QEL_WString(kName), 2);
        s.writeString(mUser);
        s.writeSecretString(mPassword);
        // The returned version decides the layout: with 1 the fields end after the password, which
        // is what readObject expects for version 1.
        if (version >= 2) {
            s.writeInt(mPort);
        }
    }
    void readObject(QEL_Serialization& s) override
    {
        QEL_Serializable::readObject(s);
        const int32_t version = s.readClassHeader(QEL_WString(kName), 2);
        mUser = s.readString();
        mPassword = s.readSecretString();
        // Version 1 data has no port, so reading one would consume what follows. Setting 0 also
        // clears a port the object held before.
        mPort = version >= 2 ? s.readInt() : 0;
    }

    QEL_WString mUser;
    QEL_WString mPassword;
    int32_t mPort = 0;
};

// Derives from Account without fields of its own.
class AdminAccount : public Account {
public:
    using Account::Account;
    QEL_WString getClassName() const override { return QEL_WString(u"TestAdminAccount"); }
    AdminAccount* clone() const override { return new AdminAccount(*this); }
    // An unmatched name goes up the chain, so an AdminAccount answers to "TestAdminAccount", to
    // "TestAccount" and to what the base class accepts.
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == u"TestAdminAccount" || Account::isInstanceOf(name);
    }
};

// Opens the catalogue and enables call stacks once for the whole program.
class SerializationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

}  // namespace sertest
