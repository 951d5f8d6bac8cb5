// A bound member-function callback of a motor: an object and one of its member
// functions, called without allocation from the motor task or the bus task.
#pragma once

#include <type_traits>

template <class Signature>
class MotorCallback;

template <class R, class... A>
class MotorCallback<R(A...)> {
public:
    using Thunk = R (*)(void* object, A... arguments);

    constexpr MotorCallback() = default;
    MotorCallback(void* object, Thunk thunk) : m_object(object), m_thunk(thunk) {}

    // MotorCallback<double(double)>::bind<&Driver::Shape>(this)
    template <auto Method, class C>
    static MotorCallback bind(C* object)
    {
        static_assert(std::is_invocable_r_v<R, decltype(Method), C*, A...>);
        return MotorCallback(object, [](void* target, A... arguments) -> R {
            return (static_cast<C*>(target)->*Method)(arguments...);
        });
    }

    bool null() const { return m_thunk == nullptr; }
    R operator()(A... arguments) const { return m_thunk(m_object, arguments...); }

private:
    void* m_object = nullptr;
    Thunk m_thunk = nullptr;
};

// Shapes a value on its way to the motor's range (double in, double out).
using MotorValueCallback = MotorCallback<double(double)>;
// The node's reported position, the held bit 0 and the moving indication.
using MotorFeedbackCallback = MotorCallback<void(double position, bool busy, bool moving)>;
