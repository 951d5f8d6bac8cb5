// Records, in the posting task, one line per post of the classes it is told to watch,
// for as long as it lives (a direct subscription of its own per class).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/bus/GeneralObserver.h"

class PostLog : public GeneralObserver {
public:
    ~PostLog() override
    {
        for (const std::unique_ptr<Watch>& watch : m_watches) {
            unsubscribeDirect(watch->cls, MsgHandler(watch.get(), &Watch::thunk));
        }
    }

    // Each post of Msg adds the line that describe gives for it.
    template <class Msg, class Describe>
    void watch(Describe describe)
    {
        auto watch = std::make_unique<Watch>();
        watch->cls = msgClass<Msg>();
        watch->lines = &lines;
        watch->describe = [describe](const GeneralMsg& msg) { return describe(static_cast<const Msg&>(msg)); };
        subscribeDirect(watch->cls, MsgHandler(watch.get(), &Watch::thunk));
        m_watches.push_back(std::move(watch));
    }

    std::vector<std::string> lines;

private:
    struct Watch {
        MsgClass cls;
        std::vector<std::string>* lines;
        std::function<std::string(const GeneralMsg&)> describe;

        static void thunk(void* self, const GeneralMsg& msg)
        {
            Watch* watch = static_cast<Watch*>(self);
            watch->lines->push_back(watch->describe(msg));
        }
    };

    std::vector<std::unique_ptr<Watch>> m_watches;
};
