// Stand-ins for the tasks and services that the start-up creates and calls but that
// are not built yet. Each carries its real class name, task name and the interface
// the start-up uses; priorities and stack sizes are those the start-up gives the real
// task. A stand-in module takes part in the module-state protocol and is done in
// every state at once; a stand-in task ends as soon as it runs; a stand-in service
// does nothing. When a real class is built, its stand-in leaves this file, and the
// file goes when the last one has gone. Nothing may rely on what a stand-in does.
#pragma once

#include <cstdint>

#include "framework/GeneralModule.h"
#include "framework/GeneralTask.h"

// A module that answers done in every module state.
class StandInModule : public GeneralModule {
public:
    explicit StandInModule(const char* name) : GeneralModule(name) {}

protected:
    int OnOtherState(bool) override { return 0; }
    int OnCommonInitialization(bool) override { return 0; }
    int OnMainsAttachAndRun(bool) override { return 0; }
    int OnErrorFailSafe(bool) override { return 0; }
};

// A task that ends at once.
class StandInTask : public GeneralTask {
public:
    explicit StandInTask(const char* name) : GeneralTask(name) {}

protected:
    void run() override {}
};

// Module reset (modules), one instance created on first use; never busy.
class ResetModules : public StandInTask {
public:
    static ResetModules* GetInstance();
    void Subscribe();
    void Reset(uint32_t kind);
    bool IsBusy() const;

    ResetModules() : StandInTask("ResetModules") {}
};
