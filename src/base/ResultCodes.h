#pragma once
// The module's result codes, one name each, for every layer (the link sits
// below the catalogue's layer and sets codes too). Each has its message in
// the catalogue (jobstate/Catalogue) but those of CodesWithoutMessage. Codes
// below 0x1000 are the register's own statuses, which a job returns as they
// come and the simulated register answers with.

#include <cstdint>

namespace vartoki {

// The register's statuses.
constexpr std::uint16_t StCommand = 0x0101;       // command error
constexpr std::uint16_t StHeaderSize = 0x0104;    // bad size of the "/HDR1/" (FDS) packet
constexpr std::uint16_t StDataSize = 0x0105;      // bad size of a data packet
constexpr std::uint16_t StUnknownPacket = 0x0106; // unknown packet
constexpr std::uint16_t StFileNumber = 0x0110;    // bad file number (/T)
constexpr std::uint16_t StNoBlock = 0x0403;       // the block does not exist
constexpr std::uint16_t StNoRecord = 0x0404;      // the record does not exist
constexpr std::uint16_t StFileFull = 0x0405;      // the file is full
constexpr std::uint16_t StBadFormat = 0x0600;     // bad format of the command's parameters
constexpr std::uint16_t StBadJob = 0x0611;        // bad job number (/J)
constexpr std::uint16_t StBadRange = 0x0613;      // bad range (/R)
constexpr std::uint16_t StInReceipt = 0x0702;     // the register is in a receipt
constexpr std::uint16_t StReportRunning = 0x0900; // the register still runs a report

// The line and the register's answers.
constexpr std::uint16_t ErrPortOpen = 0x1000;       // the port did not open
constexpr std::uint16_t ErrNoDsr = 0x1001;          // no DSR, or the line was lost
constexpr std::uint16_t ErrNoSelectAnswer = 0x1002; // the register did not answer its number

// Data files.
constexpr std::uint16_t ErrFileOpen = 0x1100;
constexpr std::uint16_t ErrFileRead = 0x1101;
constexpr std::uint16_t ErrFileWrite = 0x1102;
constexpr std::uint16_t ErrFileEmpty = 0x1105;
constexpr std::uint16_t ErrInputData = 0x1110;   // a line the register cannot take
constexpr std::uint16_t ErrLineNumber = 0x1150;  // a record number outside the area
constexpr std::uint16_t ErrBlockNumber = 0x1151; // a block number too large
constexpr std::uint16_t ErrBlockDigits = 0x1152; // a block number column that is no number
constexpr std::uint16_t ErrRegisterData = 0x1160;

// Parameters: missing.
constexpr std::uint16_t ErrNoPort = 0x1200;
constexpr std::uint16_t ErrNoOperation = 0x1201;
constexpr std::uint16_t ErrNoFileNumber = 0x1202;
constexpr std::uint16_t ErrNoFileName = 0x1203;
constexpr std::uint16_t ErrNoSelection = 0x1204;
constexpr std::uint16_t ErrNoJob = 0x1205;
constexpr std::uint16_t ErrNoCommandNumber = 0x1206;
constexpr std::uint16_t ErrNoCount = 0x1215;
constexpr std::uint16_t ErrNoGroup = 0x1216;

// Parameters: bad.
constexpr std::uint16_t ErrBadOperation = 0x1301; // /X, also a command text too long for it
constexpr std::uint16_t ErrBadFileName = 0x1303;
constexpr std::uint16_t ErrBadSelection = 0x1304;
constexpr std::uint16_t ErrBadCommandNumber = 0x1306;
constexpr std::uint16_t ErrBadBaud = 0x1310;
constexpr std::uint16_t ErrBadZ = 0x1311;
constexpr std::uint16_t ErrBadRegister = 0x1312;
constexpr std::uint16_t ErrBadRange = 0x1314;
constexpr std::uint16_t ErrBadCount = 0x1315;
constexpr std::uint16_t ErrBadIrq = 0x1317;
constexpr std::uint16_t ErrBadAddress = 0x1318;
constexpr std::uint16_t ErrBadDial = 0x1319;
constexpr std::uint16_t ErrBadVersion = 0x1320;
constexpr std::uint16_t ErrBadAttempts = 0x1321;
constexpr std::uint16_t ErrBadWait = 0x1322;
constexpr std::uint16_t ErrBadRecordCount = 0x1323;
constexpr std::uint16_t ErrBadRegisterNumber = 0x13A2;
constexpr std::uint16_t ErrSelectionMismatch = 0x1500;
constexpr std::uint16_t ErrFdsReceive = 0x1501; // the file's header did not come as it must

// The exchange.
constexpr std::uint16_t ErrRegisterRefused = 0x2000;
constexpr std::uint16_t ErrUnexpectedEnd = 0x2100;
constexpr std::uint16_t ErrItemIncomplete = 0x2101;
constexpr std::uint16_t ErrTransmission = 0x2300;
constexpr std::uint16_t ErrPaperOut = 0x2301;

// The modem.
constexpr std::uint16_t ErrModemSilent = 0x3000;
constexpr std::uint16_t ErrModemInit = 0x3001;

// The module itself.
constexpr std::uint16_t ErrNoMemory = 0x9000;
constexpr std::uint16_t ErrInitSend = 0x9001;
constexpr std::uint16_t ErrInitReceive = 0x9002;
constexpr std::uint16_t ErrPutPacket = 0x9910;
constexpr std::uint16_t ErrNotSupported = 0x9998;
constexpr std::uint16_t ErrInternal = 0x9999;

// The fiscal memory report.
constexpr std::uint16_t ErrFiscalIncomplete = 0xE001; // ended before all its data came
constexpr std::uint16_t ErrDataAfterLast = 0xE002;
constexpr std::uint16_t ErrBadPacket = 0xE003;

constexpr std::uint16_t ErrAborted = 0xFFF1; // the operator stopped the job

// Codes set without a message of their own: they read "Nieznany błąd".
constexpr std::uint16_t CodesWithoutMessage[] = {ErrBlockDigits};

} // namespace vartoki
