// The declarative definition of a message class: one block gives the class, its
// GetSize, constructor and setDefault, its streamer with every field and its
// registration with TheDatabase.
//
//   class ModuleStateCtrlMsg : public Message<ModuleStateCtrlMsg, CtrlMsg> {
//   public:
//       int32_t m_state;
//       uint32_t m_handle;
//       MESSAGE_FIELDS(ModuleStateCtrlMsg,
//           FIELD(m_state, Enum, 0),
//           FIELD(m_handle, UnsignedInt, 0))
//   };
//   REGISTER_MESSAGE(ModuleStateCtrlMsg)
//
// Message<Class, Base>: Base is a family (ConfMsg, CtrlMsg, StatMsg, StorMsg), a
// sub-base defined the same way (FanStatMsg, GeneralCounterStorMsg, ...), or
// GeneralMsg for the few classes outside the families. The class name must end in
// the family's name; a class whose name does not says EXPLICIT_FAMILY in its body.
//
// Entries of MESSAGE_FIELDS, in text order (the order of the text form and files).
// A field's text name is its C++ access path, so nested records and array elements
// are written as they are accessed: pan.position, FanSpeed[3], m_ProdDate.tm_year.
// The type code is checked against the member at compile time.
//   FIELD(path, Code, value)                   factory default set by the constructor and setDefault
//   FIELD(path, Code)                          no factory default: zero after construction, setDefault leaves it
//   FIELD(path, Code, value, ConstructionOnly) set by the constructor only (a factory reset keeps it)
//   FIELD(path, Code, value, Alternate(alt))   ConfMsg: alt in the alternate default set
//   HIDDEN(path[, value[, ConstructionOnly]])  a member the text form does not carry
//   DEFAULT(path, value)                       another default for a field already listed (here, by a
//                                              macro such as STANDARD_AXIS, or by a sub-base); entries
//                                              apply in order, so the later value wins
// Code is one of the TypeCode names (Enum, Chars, SignedInt, UnsignedInt, UnsignedChar,
// UnsignedShort, Float, Double, Bool, UnsignedLongLong, ...). A chars field's room is
// its array size; a chars value is cut to room - 1 characters.
//
// Every member is a listed field, a HIDDEN entry or a record with initialisers of its
// own (EffectAxis); records inside messages are plain structs (MessageRecords.h). The
// members' order in the class may differ from the text order.
//
// Other forms:
//   MESSAGE_OF(Name)    in the body of a class of a sub-base that has no constructor
//                       of its own: the sub-base's fields, defaults and constructor
//   EXPLICIT_FAMILY     in the body: the class name does not end in its family's name
//   extra operations    ordinary member functions of the class body
//   afterDefault()      a member of that name runs at the end of every setDefault
//                       (defaults that are a rule rather than a value)
//   REGISTER_MESSAGE_WITHOUT_STREAMER(Name)   registered with no text form
// Messages are built where the caller declares them (on its stack); new (std::nothrow)
// Name() allocates one and gives nullptr when that fails.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "framework/bus/GeneralMsg.h"
#include "framework/bus/GeneralMsgStreamer.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"

namespace msgdef {

// A default value as written in a definition.
struct FieldValue {
    enum class Kind : uint8_t { None, Integer, Real, Text };

    Kind kind = Kind::None;
    long long integer = 0;
    unsigned long long uinteger = 0;
    long double real = 0.0L;
    const char* text = nullptr;

    constexpr FieldValue() = default;
    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    constexpr FieldValue(T value) : kind(Kind::Integer)
    {
        if constexpr (std::is_enum_v<T>) {
            integer = static_cast<long long>(static_cast<std::underlying_type_t<T>>(value));
            uinteger = static_cast<unsigned long long>(static_cast<std::underlying_type_t<T>>(value));
        } else {
            integer = static_cast<long long>(value);
            uinteger = static_cast<unsigned long long>(value);
        }
    }
    template <class T>
        requires std::is_floating_point_v<T>
    constexpr FieldValue(T value) : kind(Kind::Real), real(value)
    {
    }
    constexpr FieldValue(const char* value) : kind(Kind::Text), text(value) {}
};

struct AlternateValue {
    FieldValue value;
};
constexpr AlternateValue Alternate(FieldValue value)
{
    return AlternateValue{value};
}
struct ConstructionOnlyTag {};
inline constexpr ConstructionOnlyTag ConstructionOnly{};

using Accessor = void* (*)(GeneralMsg&);
using Assigner = void (*)(void* member, const FieldValue& value);

struct FieldEntry {
    const char* name;
    TypeCode code;
    bool carried;           // written and read by the text form
    bool hasDefault;
    bool constructionOnly;  // the constructor sets it, setDefault does not
    bool hasAlternate;
    uint32_t size;          // bytes of the member
    Accessor access;
    Assigner assign;
    FieldValue value;
    FieldValue alternate;
};

template <class T>
inline constexpr bool IsCharArray = std::is_array_v<T> && std::rank_v<T> == 1 && std::is_same_v<std::remove_extent_t<T>, char>;

template <class T>
inline constexpr bool IsScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

// Whether a type code describes a member of type T.
template <TypeCode C, class T>
consteval bool fits()
{
    constexpr bool integral = std::is_integral_v<T> && !std::is_same_v<T, bool>;
    constexpr bool isSigned = std::is_signed_v<T>;
    switch (C) {
    case TypeCode::Enum: return (integral && sizeof(T) == 4) || (std::is_enum_v<T> && sizeof(T) == 4);
    case TypeCode::Chars: return IsCharArray<T>;
    case TypeCode::SignedInt: return integral && isSigned && sizeof(T) == 4;
    case TypeCode::UnsignedInt: return integral && !isSigned && sizeof(T) == 4;
    case TypeCode::SignedChar: return integral && isSigned && sizeof(T) == 1;
    case TypeCode::UnsignedChar: return integral && !isSigned && sizeof(T) == 1;
    case TypeCode::SignedShort: return integral && isSigned && sizeof(T) == 2;
    case TypeCode::UnsignedShort: return integral && !isSigned && sizeof(T) == 2;
    case TypeCode::SignedLong: return integral && isSigned && sizeof(T) == sizeof(long);
    case TypeCode::UnsignedLong: return integral && !isSigned && sizeof(T) == sizeof(long);
    case TypeCode::Float: return std::is_same_v<T, float>;
    case TypeCode::Double: return std::is_same_v<T, double>;
    case TypeCode::LongDouble: return std::is_same_v<T, long double>;
    case TypeCode::Bool: return std::is_same_v<T, bool>;
    case TypeCode::SignedLongLong: return integral && isSigned && sizeof(T) == 8;
    case TypeCode::UnsignedLongLong: return integral && !isSigned && sizeof(T) == 8;
    }
    return false;
}

template <class T>
consteval TypeCode codeOf()
{
    if constexpr (IsCharArray<T>) {
        return TypeCode::Chars;
    } else if constexpr (std::is_same_v<T, bool>) {
        return TypeCode::Bool;
    } else if constexpr (std::is_floating_point_v<T>) {
        return sizeof(T) == 4 ? TypeCode::Float : sizeof(T) == 8 ? TypeCode::Double : TypeCode::LongDouble;
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        return std::is_signed_v<T> ? TypeCode::SignedInt : TypeCode::UnsignedInt;
    } else {
        return TypeCode::Enum;  // records and arrays: zeroed, never written as text
    }
}

// Writes a definition's value into a member of type T. Without a value (Kind::None)
// the member is zeroed.
template <class T>
void assignValue(void* member, const FieldValue& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        const bool flag = value.kind == FieldValue::Kind::Real ? value.real != 0.0L : value.integer != 0;
        std::memcpy(member, &flag, sizeof(flag));
    } else if constexpr (std::is_floating_point_v<T>) {
        const T number = value.kind == FieldValue::Kind::Real ? static_cast<T>(value.real)
                                                              : static_cast<T>(value.integer);
        std::memcpy(member, &number, sizeof(number));
    } else if constexpr (IsScalar<T>) {
        const T number = value.kind == FieldValue::Kind::Real ? static_cast<T>(value.real)
                         : std::is_signed_v<T>                ? static_cast<T>(value.integer)
                                                              : static_cast<T>(value.uinteger);
        std::memcpy(member, &number, sizeof(number));
    } else if constexpr (IsCharArray<T>) {
        char* text = static_cast<char*>(member);
        std::memset(text, 0, sizeof(T));
        if (value.text != nullptr) {
            std::strncpy(text, value.text, sizeof(T) - 1);
        }
    } else {
        static_assert(std::is_trivially_copyable_v<T>, "a message member must be a plain record");
        std::memset(member, 0, sizeof(T));
    }
}

template <class T>
consteval void checkValue(const FieldValue& value)
{
    using Kind = FieldValue::Kind;
    if (value.kind == Kind::Text && !IsCharArray<T>) {
        throw "a text value for a member that is not a chars field";
    }
    if ((value.kind == Kind::Integer || value.kind == Kind::Real) && !IsScalar<T>) {
        if (!(value.kind == Kind::Integer && value.integer == 0)) {
            throw "a number for a member that is not a number (records and arrays take 0 only)";
        }
    }
}

template <class T>
consteval void applyOption(FieldEntry& entry, bool& defaultSeen, const ConstructionOnlyTag&)
{
    (void)defaultSeen;
    entry.constructionOnly = true;
}

template <class T>
consteval void applyOption(FieldEntry& entry, bool& defaultSeen, const AlternateValue& alternate)
{
    (void)defaultSeen;
    checkValue<T>(alternate.value);
    entry.hasAlternate = true;
    entry.alternate = alternate.value;
}

template <class T>
consteval void applyOption(FieldEntry& entry, bool& defaultSeen, const FieldValue& value)
{
    if (defaultSeen) {
        throw "a field has one default value";
    }
    defaultSeen = true;
    checkValue<T>(value);
    entry.hasDefault = true;
    entry.value = value;
}

template <class T, class... Options>
consteval FieldEntry makeEntry(const char* name, TypeCode code, bool carried, Accessor access, Options... options)
{
    FieldEntry entry{name, code, carried, false, false, false, static_cast<uint32_t>(sizeof(T)), access, &assignValue<T>,
                   FieldValue{}, FieldValue{}};
    [[maybe_unused]] bool defaultSeen = false;
    (applyOption<T>(entry, defaultSeen, options), ...);
    if ((entry.constructionOnly || entry.hasAlternate) && !entry.hasDefault) {
        throw "ConstructionOnly and Alternate need a default value";
    }
    return entry;
}

// Default values arrive as literals of any type; options as their tags.
template <class O>
constexpr auto option(O value)
{
    if constexpr (std::is_same_v<O, ConstructionOnlyTag> || std::is_same_v<O, AlternateValue>) {
        return value;
    } else {
        return FieldValue(value);
    }
}

template <TypeCode C, class T, class... Options>
consteval FieldEntry field(const char* name, Accessor access, Options... options)
{
    static_assert(fits<C, T>(), "the type code does not fit the member");
    return makeEntry<T>(name, C, true, access, option(options)...);
}

template <class T, class... Options>
consteval FieldEntry hidden(const char* name, Accessor access, Options... options)
{
    return makeEntry<T>(name, codeOf<T>(), false, access, option(options)...);
}

template <class... Specs>
consteval auto makeTable(Specs... specs)
{
    return std::array<FieldEntry, sizeof...(Specs)>{specs...};
}

// A class defined by MESSAGE_FIELDS or MESSAGE_OF (not a family base).
template <class T>
concept Defined = requires {
    typename T::Self;
    T::ownFields();
} && std::is_same_v<typename T::Self, T>;

// Every field of a class, those of its defined bases first.
template <class D, class Fn>
void forEachField(Fn&& fn)
{
    using Base = typename D::DefinedBase;
    if constexpr (Defined<Base>) {
        forEachField<Base>(fn);
    }
    for (const FieldEntry& entry : D::ownFields()) {
        fn(entry);
    }
}

template <class D>
void applyDefaults(D& msg)
{
    forEachField<D>([&](const FieldEntry& entry) {
        if (entry.hasDefault && !entry.constructionOnly) {
            entry.assign(entry.access(msg), entry.value);
        }
    });
    if constexpr (requires { msg.afterDefault(); }) {
        msg.afterDefault();
    }
}

template <class D>
void applyAlternates(D& msg)
{
    forEachField<D>([&](const FieldEntry& entry) {
        if (entry.hasAlternate) {
            entry.assign(entry.access(msg), entry.alternate);
        }
    });
}

// The constructor: fields without a default are zeroed, construction-only values
// set, then the class's defaults applied.
template <class D>
void construct(D& msg)
{
    forEachField<D>([&](const FieldEntry& entry) {
        if (!entry.hasDefault) {
            entry.assign(entry.access(msg), FieldValue{});
        } else if (entry.constructionOnly) {
            entry.assign(entry.access(msg), entry.value);
        }
    });
    applyDefaults(msg);
}

consteval bool endsWith(const char* text, const char* suffix)
{
    std::size_t textLength = 0;
    std::size_t suffixLength = 0;
    while (text[textLength] != '\0') {
        ++textLength;
    }
    while (suffix[suffixLength] != '\0') {
        ++suffixLength;
    }
    if (suffixLength > textLength) {
        return false;
    }
    for (std::size_t i = 0; i < suffixLength; ++i) {
        if (text[textLength - suffixLength + i] != suffix[i]) {
            return false;
        }
    }
    return true;
}

template <class D, class S>
int registerMessage()
{
    static D prototype;
    if constexpr (std::is_void_v<S>) {
        return TheDatabase.registerMsg(prototype, nullptr);
    } else {
        static S streamer;
        return TheDatabase.registerMsg(prototype, &streamer);
    }
}

// The defaults operations of a class of base B. setDefault overrides the family's
// where the family declares one (ConfMsg, CtrlMsg, StatMsg) and is a plain member
// elsewhere (StorMsg, GeneralMsg); ConfMsg's alternate-value hook is overridden too.
enum class DefaultsKind { Plain, Virtual, WithAlternates };

template <class B>
inline constexpr DefaultsKind defaultsKindOf = std::is_base_of_v<ConfMsg, B> ? DefaultsKind::WithAlternates
                                               : std::is_base_of_v<CtrlMsg, B> || std::is_base_of_v<StatMsg, B>
                                                   ? DefaultsKind::Virtual
                                                   : DefaultsKind::Plain;

template <class D, class B, DefaultsKind = defaultsKindOf<B>>
class Defaults : public B {
public:
    void setDefault() { applyDefaults(static_cast<D&>(*this)); }
};

template <class D, class B>
class Defaults<D, B, DefaultsKind::Virtual> : public B {
public:
    void setDefault() override { applyDefaults(static_cast<D&>(*this)); }
};

template <class D, class B>
class Defaults<D, B, DefaultsKind::WithAlternates> : public B {
public:
    void setDefault() override { applyDefaults(static_cast<D&>(*this)); }

protected:
    // ConfMsg's hook of setAlternateDefault.
    void applyAlternateValues() override { applyAlternates(static_cast<D&>(*this)); }
};

}  // namespace msgdef

// The generated part of every defined message class.
template <class D, class B>
class Message : public msgdef::Defaults<D, B> {
public:
    using DefinedBase = B;
    static constexpr bool explicitFamily = false;

    uint32_t GetSize() const override
    {
        static_assert(std::is_same_v<typename D::Self, D>, "the class body lacks MESSAGE_FIELDS or MESSAGE_OF");
        static_assert(std::is_trivially_destructible_v<D>, "a message owns nothing: plain members only");
        static_assert(sizeof(D) <= GeneralMsg::MaxQueuedSize, "a message must fit a 128-byte queue buffer");
        static_assert(D::explicitFamily || msgdef::endsWith(D::className(), B::familyName()),
                      "the class name does not end in its family's name (EXPLICIT_FAMILY)");
        return sizeof(D);
    }
};

// The streamer of a defined class: its name and every carried field.
template <class D>
class MessageStreamer : public GeneralMsgStreamer {
public:
    void describe(GeneralMsg& msg) override
    {
        begin(D::className(), &msg);
        msgdef::forEachField<D>([&](const msgdef::FieldEntry& entry) {
            if (entry.carried) {
                AddEntity(FieldDescriptor{entry.access(msg), entry.name, entry.code,
                                          entry.code == TypeCode::Chars ? entry.size : 0u});
            }
        });
    }
};

#define MSGDEF_ACCESS(path) [](::GeneralMsg& msg_) -> void* { return &static_cast<Self&>(msg_).path; }
#define MSGDEF_TYPE(path) std::remove_cvref_t<decltype((std::declval<Self&>().path))>

#define FIELD(path, code, ...) \
    ::msgdef::field<::TypeCode::code, MSGDEF_TYPE(path)>(#path, MSGDEF_ACCESS(path) __VA_OPT__(, ) __VA_ARGS__)
#define HIDDEN(path, ...) ::msgdef::hidden<MSGDEF_TYPE(path)>(#path, MSGDEF_ACCESS(path) __VA_OPT__(, ) __VA_ARGS__)
#define DEFAULT(path, value) ::msgdef::hidden<MSGDEF_TYPE(path)>(#path, MSGDEF_ACCESS(path), value)

#define MSGDEF_HEAD(Name)                                          \
public:                                                            \
    using Self = Name;                                             \
    static constexpr const char* className() { return #Name; }

#define MESSAGE_FIELDS(Name, ...)                                                \
    MSGDEF_HEAD(Name)                                                            \
    static std::span<const ::msgdef::FieldEntry> ownFields()                      \
    {                                                                            \
        static constexpr auto table = ::msgdef::makeTable(__VA_ARGS__);          \
        return table;                                                            \
    }                                                                            \
    Name() { ::msgdef::construct(*this); }

#define MESSAGE_OF(Name)                                                         \
    MSGDEF_HEAD(Name)                                                            \
    static std::span<const ::msgdef::FieldEntry> ownFields() { return {}; }

#define EXPLICIT_FAMILY static constexpr bool explicitFamily = true;

#define REGISTER_MESSAGE(Name)                                   \
    class Name##Streamer final : public ::MessageStreamer<Name> { \
    };                                                           \
    inline const int Name##Registration = ::msgdef::registerMessage<Name, Name##Streamer>();

#define REGISTER_MESSAGE_WITHOUT_STREAMER(Name) \
    inline const int Name##Registration = ::msgdef::registerMessage<Name, void>();

using msgdef::Alternate;
using msgdef::ConstructionOnly;
