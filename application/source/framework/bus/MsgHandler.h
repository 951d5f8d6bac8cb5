// The binding of a message class to code: a target object and a member operation of
// it, called with a reference to the message.
#pragma once

#include <type_traits>

#include "framework/bus/GeneralMsg.h"

namespace msghandler_detail {
template <class>
struct MethodTraits;
template <class C, class M>
struct MethodTraits<void (C::*)(const M&)> {
    using Class = C;
    using Message = M;
};
}  // namespace msghandler_detail

class MsgHandler {
public:
    using Thunk = void (*)(void* target, const GeneralMsg& msg);

    constexpr MsgHandler() = default;
    MsgHandler(void* target, Thunk thunk) : m_target(target), m_thunk(thunk) {}

    // MsgHandler::bind<&Task::onFooMsg>(this): the operation takes the message
    // class by const reference.
    template <auto Method>
    static MsgHandler bind(typename msghandler_detail::MethodTraits<decltype(Method)>::Class* target)
    {
        using Traits = msghandler_detail::MethodTraits<decltype(Method)>;
        static_assert(std::is_base_of_v<GeneralMsg, typename Traits::Message>);
        return MsgHandler(target, [](void* object, const GeneralMsg& msg) {
            (static_cast<typename Traits::Class*>(object)->*Method)(static_cast<const typename Traits::Message&>(msg));
        });
    }

    // The message class that a bound operation takes.
    template <auto Method>
    static MsgClass classOf()
    {
        return msgClass<typename msghandler_detail::MethodTraits<decltype(Method)>::Message>();
    }

    // The class that declares a bound operation.
    template <auto Method>
    using TargetOf = typename msghandler_detail::MethodTraits<decltype(Method)>::Class;

    bool empty() const { return m_target == nullptr && m_thunk == nullptr; }
    void operator()(const GeneralMsg& msg) const
    {
        if (m_thunk != nullptr) {
            m_thunk(m_target, msg);
        }
    }
    bool operator==(const MsgHandler& other) const = default;

private:
    void* m_target = nullptr;
    Thunk m_thunk = nullptr;
};
