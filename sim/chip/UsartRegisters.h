// Register map of the chip's USARTs and of their DMA channels (PDC, 0x100 above the
// USART): offsets and bits as the DMX driver and the USART model use them.
#pragma once

#include <cstdint>

namespace chip {

constexpr uint32_t Usart0Base = 0xFFF8C000;
constexpr uint32_t Usart1Base = 0xFFF90000;
constexpr uint32_t Usart2Base = 0xFFF94000;
constexpr uint32_t UsartRegionSize = 0x200;

namespace usart {
constexpr uint32_t CR = 0x00, MR = 0x04, IER = 0x08, IDR = 0x0C, IMR = 0x10, CSR = 0x14;
constexpr uint32_t RHR = 0x18, THR = 0x1C, BRGR = 0x20, RTOR = 0x24, TTGR = 0x28;

// Control register.
constexpr uint32_t RSTRX = 1u << 2, RSTTX = 1u << 3, RXEN = 1u << 4, RXDIS = 1u << 5;
constexpr uint32_t TXEN = 1u << 6, TXDIS = 1u << 7, RSTSTA = 1u << 8;
constexpr uint32_t STTTO = 1u << 11, RETTO = 1u << 15;

// Channel status and interrupt bits.
constexpr uint32_t RXRDY = 1u << 0, TXRDY = 1u << 1, RXBRK = 1u << 2, ENDRX = 1u << 3;
constexpr uint32_t ENDTX = 1u << 4, OVRE = 1u << 5, FRAME = 1u << 6, PARE = 1u << 7;
constexpr uint32_t TIMEOUT = 1u << 8, TXEMPTY = 1u << 9, TXBUFE = 1u << 11, RXBUFF = 1u << 12;

// Mode register: the number of stop bits (0 one, 2 two).
constexpr uint32_t NbStopShift = 12, NbStopMask = 3u << NbStopShift;
}  // namespace usart

namespace pdc {
constexpr uint32_t RPR = 0x100, RCR = 0x104, TPR = 0x108, TCR = 0x10C;
constexpr uint32_t RNPR = 0x110, RNCR = 0x114, TNPR = 0x118, TNCR = 0x11C;
constexpr uint32_t PTCR = 0x120, PTSR = 0x124;
constexpr uint32_t RXTEN = 1u << 0, RXTDIS = 1u << 1, TXTEN = 1u << 8, TXTDIS = 1u << 9;
}  // namespace pdc

}  // namespace chip
