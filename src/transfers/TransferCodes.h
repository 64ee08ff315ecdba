/*
 * Gives the failures of a transfer fixed 16-bit values, which the tasks pass to the job's error
 * state before they fail. The numbers themselves are quoted in the comments of the task headers,
 * so a changed value must be changed there too.
 */
#pragma once
// Result codes raised by the data transfers.

#include <cstdint>

namespace vartoki {

constexpr std::uint16_t ErrFileOpen = 0x1100;
constexpr std::uint16_t ErrFileRead = 0x1101;
constexpr std::uint16_t ErrFileWrite = 0x1102;
constexpr std::uint16_t ErrFileEmpty = 0x1105;
constexpr std::uint16_t ErrInputData = 0x1110;
constexpr std::uint16_t ErrLineNumber = 0x1150;
constexpr std::uint16_t ErrBlockNumber = 0x1151;
constexpr std::uint16_t ErrBlockDigits = 0x1152;
constexpr std::uint16_t ErrRegisterData = 0x1160;
constexpr std::uint16_t ErrNoFileNumber = 0x1202;
constexpr std::uint16_t ErrNoFileName = 0x1203;
constexpr std::uint16_t ErrNoSelection = 0x1204;
constexpr std::uint16_t ErrBadFileName = 0x1303;
constexpr std::uint16_t ErrBadSelection = 0x1304;
constexpr std::uint16_t ErrBadZ = 0x1311;
// The group sizes in a received header differ from those compiled from /A.
constexpr std::uint16_t ErrSelectionMismatch = 0x1500;
constexpr std::uint16_t ErrHeaderReceive = 0x1501;
// The exchange ended without error, but the block marked last had not come.
constexpr std::uint16_t ErrUnexpectedEnd = 0x2100;
constexpr std::uint16_t ErrNoImage = 0x9000;
constexpr std::uint16_t ErrInitSend = 0x9001;
constexpr std::uint16_t ErrInitReceive = 0x9002;
constexpr std::uint16_t ErrPutPacket = 0x9910;
constexpr std::uint16_t ErrInternalTask = 0x9999;
constexpr std::uint16_t ErrAborted = 0xFFF1;

} // namespace vartoki
