// The switch of firmware reception over the DMX line, as the storage side sees it:
// the USB automounter turns it off while a stick is mounted. The DMX input registers
// the handler that carries the switch out; until then only the state is kept.
#pragma once

class FirmwareReceiveControl {
public:
    using Handler = void (*)(bool enabled);

    static void SetHandler(Handler handler);
    static void Enable(bool enabled);
    static bool IsEnabled();
};
