// A setting bound to one field of a message: the message class and member that hold
// it, and how the member's stored value converts to the value the setting shows (over
// RDM, on the display). Tables of bindings name a field once, as
//   SettingField<&ErrorModeConfMsg::m_errorMode, setting::Inverted>,
// and every use (define, apply, reflect back, subscribe) goes through it.
#pragma once

#include <cstdint>
#include <type_traits>

namespace setting_detail {
template <class>
struct MemberTraits;
template <class M, class T>
struct MemberTraits<T M::*> {
    using Message = M;
    using Value = T;
};
}  // namespace setting_detail

namespace setting {

// Conversions: toSetting reads a stored value as the setting shows it, toField turns a
// shown value back into the stored one. Any struct with these two functions serves.
struct Identity {
    static constexpr int32_t toSetting(int32_t stored) { return stored; }
    static constexpr int32_t toField(int32_t shown) { return shown; }
};

// An on/off setting whose field says the opposite (the field "hides", the setting "shows").
struct Inverted {
    static constexpr int32_t toSetting(int32_t stored) { return stored == 0 ? 1 : 0; }
    static constexpr int32_t toField(int32_t shown) { return shown == 0 ? 1 : 0; }
};

// An on/off setting over a field where any value but 0 means on.
struct Flag {
    static constexpr int32_t toSetting(int32_t stored) { return stored != 0 ? 1 : 0; }
    static constexpr int32_t toField(int32_t shown) { return shown != 0 ? 1 : 0; }
};

// A field kept in finer units: Stored of them make Shown units of the setting (a
// minute counter shown in hours is Scaled<60, 1>). Reading truncates.
template <int32_t Stored, int32_t Shown>
struct Scaled {
    static_assert(Stored > 0 && Shown > 0, "a scale is a ratio of positive units");
    static constexpr int32_t toSetting(int32_t stored) { return stored * Shown / Stored; }
    static constexpr int32_t toField(int32_t shown) { return shown * Stored / Shown; }
};

}  // namespace setting

template <auto Member, class Conversion = setting::Identity>
struct SettingField {
    static_assert(std::is_member_object_pointer_v<decltype(Member)>, "a setting is bound to a data member");
    using Message = typename setting_detail::MemberTraits<decltype(Member)>::Message;
    using Value = typename setting_detail::MemberTraits<decltype(Member)>::Value;

    static constexpr int32_t get(const Message& msg) { return Conversion::toSetting(static_cast<int32_t>(msg.*Member)); }
    static constexpr void set(Message& msg, int32_t shown) { msg.*Member = static_cast<Value>(Conversion::toField(shown)); }
};
