#ifndef KORVANE_LIBRARY_BASE_QEL_MSGSTRING_H
#define KORVANE_LIBRARY_BASE_QEL_MSGSTRING_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "library/base/qel-wstring.h"

// A message text with the number of the catalogue message it came from.
//
// The catalogue constructors look the number up in the message catalogue and
// format it with the inserts. The catalogue entry names the kind of each
// insert (narrow text as const char*, 32-bit integer, 64-bit integer, wide
// text as const char16_t*); the inserts keep their own types on the way in,
// so an insert of another kind than the entry expects is converted (a number
// printed as its decimal text, a narrow text widened, a wide text narrowed)
// instead of being misread, and a missing insert shows as empty. Only those
// kinds and double are accepted: anything else does not compile.
//
// The identifier argument ("VQM9201E") is documentation only: text and
// identifier come from the catalogue by number.
//
// A number the catalogue does not hold gives the empty text and number -1.
// Before QEL_NlsWrapper_init every catalogue constructor throws
// QEL_MsgCatException. Message strings may be built in any thread; a value is
// used by one thread at a time.
class QEL_MsgString : public QEL_WString {
public:
    // One insert with its kind, as the catalogue constructors collect them.
    struct Insert {
        enum Kind : uint8_t { Int32, Int64, Double, Text, WideText };
        Kind kind;
        bool isUnsigned;
        int64_t integer;
        double real;
        const char* pText;
        const char16_t* pWide;
    };

    class Deferred;

    // Tag of the constructor that reads the English repository.
    struct EnglishRepository {};
    static constexpr EnglishRepository English{};

    template <typename... Inserts>
    QEL_MsgString(int32_t number, const char* /*pIdentifier*/, Inserts... inserts) : mNumber(-1),
                                                                                     mpContext(nullptr)
    {
        const Insert collected[] = {toInsert(inserts)..., Insert{}};
        build(number, false, collected, sizeof...(Inserts));
    }
    template <typename... Inserts>
    QEL_MsgString(EnglishRepository, int32_t number, const char* /*pIdentifier*/, Inserts... inserts)
        : mNumber(-1),
          mpContext(nullptr)
    {
        const Insert collected[] = {toInsert(inserts)..., Insert{}};
        build(number, true, collected, sizeof...(Inserts));
    }
    // With an argument list already started; the values must have exactly
    // the kinds the entry names. The context stays empty.
    QEL_MsgString(int32_t number, va_list args);
    // A given text, number and context.
    QEL_MsgString(int32_t number, const QEL_WString& text, void* pContext);
    QEL_MsgString(const QEL_MsgString& other);
    // Copies number and text; the target keeps its own context.
    QEL_MsgString& operator=(const QEL_MsgString& other);
    virtual ~QEL_MsgString();

    virtual bool isInstanceOf(const QEL_WString& className) const;
    virtual QEL_WString getClassName() const;

    int32_t getNumber() const { return mNumber; }
    const QEL_WString& getText() const { return *this; }
    void* getContext() const { return mpContext; }
    void setContext(void* pContext) { mpContext = pContext; }

    template <typename T>
    static Insert toInsert(T value)
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
            return Insert{Insert::Text, false, 0, 0, value, nullptr};
        } else if constexpr (std::is_same_v<U, const char16_t*> || std::is_same_v<U, char16_t*>) {
            return Insert{Insert::WideText, false, 0, 0, nullptr, value};
        } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
            return Insert{Insert::Text, false, 0, 0, nullptr, nullptr};
        } else if constexpr (std::is_enum_v<U>) {
            return toInsert(static_cast<std::underlying_type_t<U>>(value));
        } else if constexpr (std::is_same_v<U, bool>) {
            return Insert{Insert::Int32, false, value ? 1 : 0, 0, nullptr, nullptr};
        } else if constexpr (std::is_integral_v<U>) {
            return Insert{sizeof(U) <= 4 ? Insert::Int32 : Insert::Int64,
                          std::is_unsigned_v<U>,
                          static_cast<int64_t>(value),
                          0,
                          nullptr,
                          nullptr};
        } else if constexpr (std::is_floating_point_v<U>) {
            return Insert{Insert::Double, false, 0, static_cast<double>(value), nullptr, nullptr};
        } else {
            static_assert(sizeof(U) == 0,
                          "message inserts are const char*, const char16_t*, integers or double "
                          "(pass a string's data())");
            return Insert{};
        }
    }

private:
    void build(int32_t number, bool english, const Insert* pInserts, size_t count);
    void setFromCatalogue(int32_t number, char* text, void* pContext);

    int32_t mNumber;
    void* mpContext;  // carried along, never owned
};

// A catalogue message that is formatted when it is read, for an error its
// catcher often drops unread (a value refused among the ones tried): the
// look-up under the catalogue's lock and its dozen allocations are spent only
// on a text that is shown. The inserts are copied, so format() gives the text
// and number the catalogue constructor gives, whenever it is called. Like
// that constructor, throws QEL_MsgCatException before QEL_NlsWrapper_init.
// Copies share the kept inserts, which nothing changes: any thread may
// format a copy.
class QEL_MsgString::Deferred {
public:
    // Holds no message.
    Deferred() = default;
    template <typename... Inserts>
    Deferred(int32_t number, const char* /*pIdentifier*/, Inserts... inserts)
    {
        const Insert collected[] = {toInsert(inserts)..., Insert{}};
        keep(number, collected, sizeof...(Inserts));
    }

    bool holdsMessage() const { return mpKept != nullptr; }
    // The message; the empty text and number -1 when none is held.
    QEL_MsgString format() const;

private:
    struct Kept;
    void keep(int32_t number, const Insert* pInserts, size_t count);

    std::shared_ptr<const Kept> mpKept;
};

QEL_MsgString operator+(const QEL_MsgString& message, const QEL_WString& text);
QEL_MsgString operator+(const QEL_MsgString& message, const char16_t* pText);

#endif
