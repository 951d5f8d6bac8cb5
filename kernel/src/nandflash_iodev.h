// The NAND page device "NfIodev0": raw page access to the NAND flash outside the flash
// file system. Registers describe one operation; the command register hands it to the
// kernel task "nand_task", which runs it through the NAND chip layer. Page data
// passes through the shared region "_nandflashbuf".
#pragma once

#include "platform/Kernel.h"

// Board user-init hook (first in the boot order): registers "NfIodev0".
rtos::Error nandflash_iodev_register();
// Start routine of the boot module "nand flash driver": marks the driver started and
// creates "nand_task". 1 when the task cannot be created.
rtos::Error nandflash_iodev_start();
