/*
 * Explains result codes in English by giving a meaning and an action for each code, found by
 * binary search or read as a whole table. Advice that fits several codes is written once as a
 * named constant, and a code that needs narrower advice has its own literal in the table. The
 * table is a companion to the one in Catalogue.cpp: neither file calls the other, so the codes of
 * both have to be kept in step by hand. All the data are constant, and the functions return
 * references into them instead of copies.
 */
#include <vartoki/jobstate/CodeGloss.h>

#include <algorithm>
#include <array>

namespace vartoki {

namespace {

// What to do, shared by the codes of one kind.
constexpr std::string_view RegisterRefused =
    "The register refused the command: check /X, /T, /M and /A of the job against the register's "
    "programming, then try again.";
// Shared by 0x0200 to 0x0207 and by the protocol error 0x0300. The printer-busy code 0x0208 sits
// in the same range but has its own text, since checking the cable would not help there.
constexpr std::string_view RegisterLine =
    "The register saw the line fail: check the cable and the control lines (DTR, DSR, RTS), then try "
    "again.";
// For codes where the file, block, record or packet size does not suit the register. Codes with a
// more direct remedy do without it: 0x0402 asks for the file to be opened, and 0x0405 and 0x0407
// ask for fewer records.
constexpr std::string_view RegisterFile =
    "The register refused the file or its data: check /T and /A against its programming (/XF lists "
    "its files and groups).";
// Used for 0x0600 to 0x0605. Those codes give only the position of a field in the command, not the
// job letter behind it, so the text lists the candidate letters. Codes that do name their letter,
// such as 0x0611 for /J, have their own advice.
constexpr std::string_view RegisterParameter =
    "The register refused a field of the command: check the letters of the job that fill it (/M, /R, "
    "/J, /C, /N, /G).";
// The general advice for a parameter without a hint of its own, such as /L in 0x1313, and for
// 0xFFFF. It tells the reader that nothing was sent, so give it only to codes for which that
// holds.
constexpr std::string_view CheckParameters =
    "Nothing was sent: correct the parameter text (vartoki --help lists every letter) and run the job "
    "again.";
// Shared by the five codes about /A: 0x1204, 0x1304, 0x13A4, 0x1404 and 0x1500.
constexpr std::string_view CheckSelection =
    "Give /A with the groups of the register's file: /XF writes them for every file.";
// For codes the operator cannot cure by changing the job. Two neighbours in the 0x9000 range are
// left out because a change to /A does cure them: 0x9000, where the RAM layout is too high, and
// 0x9998, where block digits are not supported.
constexpr std::string_view KeepTrace =
    "An inconsistency inside the module: run the job again with --trace FILE and report the trace.";
// Only 0x3003 and 0x3008 use this, where the fault may lie in the line, the number or the modem.
// The other modem codes point to one cause and say so themselves.
constexpr std::string_view ModemAction =
    "Check the telephone line, the number in /D and the modem, then dial again.";
// Used for 0x2100, 0x2101 and 0xE001. It promises that lines already read stay in the file, so a
// change to how a broken-off read treats its file has to change this text too.
constexpr std::string_view UnexpectedEnd =
    "The exchange ended early: check the line and try again; the lines read so far stay in the file.";
// For 0x0900 and 0x0901. RunStatusRead makes the attempts and counts the first one, so /Y5 allows
// five in all; an empty /Y sets no limit, and the loop then runs until a transfer succeeds, the
// link is lost or the operator stops it.
constexpr std::string_view WaitForReport =
    "Wait until the register has printed its report; the status read tries again (/Y gives the number "
    "of attempts).";

// Must ascend by code, because FindCodeGloss searches it by halves. A new code needs an entry here
// and in Catalogue.cpp, at the same position, with both array sizes raised. Raising the size
// without adding the entry leaves a last element with code 0 and empty texts, which breaks the
// order. Codes with the same meaning, such as 0x0613 and 0x0623, still need separate entries, as
// the lookup matches one exact code. The texts are plain ASCII, so none has to be cut after a hex
// escape.
constexpr std::array<TCodeGloss, 118> Glosses = {{
    {0x0000, "No error", "Nothing."},
    {0x0101, "ECR: command error", RegisterRefused},
    {0x0104, "ECR: wrong size of the FDS packet", RegisterFile},
    {0x0105, "ECR: wrong size of the data packet", RegisterFile},
    {0x0106, "ECR: unknown packet", RegisterRefused},
    {0x0107, "ECR: file type error", RegisterFile},
    {0x0110, "ECR: wrong file number (wrong parameter /T)",
     "Give in /T a file the register has (/XF lists them)."},
    {0x0111, "ECR: you are assigning a code or group to an inactive tax rate",
     "Activate the tax rate in the register, or send the records with an active one."},
    {0x0112, "ECR: the register already holds a code or group with the name you are sending",
     "Give every code and group its own name, or remove the old one from the register first."},
    {0x0200, "ECR: transmission error", RegisterLine},
    {0x0201, "ECR: the line was disconnected", RegisterLine},
    {0x0202, "ECR: ER off error", RegisterLine},
    {0x0203, "ECR: DR off error (the register did not understand the end of the transmission)", RegisterLine},
    {0x0204, "ECR: CD off error at the receiving sequence", RegisterLine},
    {0x0205, "ECR: CD on error at the transmission sequence", RegisterLine},
    {0x0206, "ECR: CD off at the transmission sequence", RegisterLine},
    {0x0207, "ECR: time-out or too many retransmissions", RegisterLine},
    {0x0208, "ECR: printer busy", "Wait until the register has finished printing, then try again."},
    {0x0300, "ECR: transmission protocol error", RegisterLine},
    {0x0401, "ECR: command error", RegisterRefused},
    {0x0402, "ECR: the file given is not open in the register (/T)",
     "Open (program) the file in the register, or give another /T."},
    {0x0403, "ECR: the block given does not exist", RegisterFile},
    {0x0404, "ECR: the record given does not exist", RegisterFile},
    {0x0405, "ECR: file full (too much data)",
     "Send fewer records, or give the file more room in the register."},
    {0x0406, "ECR: file type error", RegisterFile},
    {0x0407, "ECR: too much data", "Send fewer records, or give the file more room in the register."},
    {0x0408, "ECR: illegal combination of block and non-block tables", RegisterFile},
    {0x0411, "ECR: error creating or deleting a file (srv)", RegisterFile},
    {0x0600, "ECR: parameter format error", RegisterParameter},
    {0x0601, "ECR: wrong content of parameter 1", RegisterParameter},
    {0x0602, "ECR: wrong content of parameter 2", RegisterParameter},
    {0x0603, "ECR: wrong content of parameter 3", RegisterParameter},
    {0x0604, "ECR: wrong content of parameter 4", RegisterParameter},
    {0x0605, "ECR: wrong content of parameter 5", RegisterParameter},
    {0x0611, "ECR: wrong job number (/J)", "Give in /J a report job the register knows."},
    {0x0613, "ECR: wrong range (parameter /R)", "Give in /R a range the register holds."},
    {0x0622, "ECR: wrong file number", "Give in /T a file the register has (/XF lists them)."},
    {0x0623, "ECR: wrong range (parameter /R)", "Give in /R a range the register holds."},
    {0x0701, "ECR: the register holds data in its counters (a fiscal report is required)",
     "Run the daily fiscal report on the register, then try again."},
    {0x0702, "ECR: the register is in the middle of a receipt",
     "Finish or cancel the receipt on the register, then try again."},
    {0x0800, "ECR: reserved", RegisterRefused},
    {0x0900, "ECR: the register is still running a report", WaitForReport},
    {0x0901, "ECR: the register has not yet finished the previous report", WaitForReport},
    {0x1000, "The serial port could not be opened",
     "Read the port's line before the error (the device and the system's reason): check /P or --port, "
     "the cable, and that the user is in the group dialout."},
    {0x1001, "No connection, or the register is switched off",
     "Switch the register on and check the cable: the register must raise DSR."},
    {0x1002, "The register does not answer (wrong number, or the register is busy)",
     "Check /E against the register's number, and that nobody is working on the register."},
    {0x1100, "The file could not be opened",
     "Read the file's line before the error (the name and the system's reason): check /F, its folder "
     "(\\ separates folders) and the permissions."},
    {0x1101, "The file could not be read",
     "Read the file's line before the error; check the disk and the file."},
    {0x1102, "Write error", "Check the free space and the permissions of the folder of /F."},
    {0x1105, "The file is empty", "The file to send holds no line that is not blank: check /F."},
    {0x1110, "Invalid data in the input file",
     "The line before the error names the file, the line and the field: correct it (docs/data-files.md)."},
    {0x1150, "Invalid line number",
     "The line before the error names the file and the line: its record number is outside the area."},
    {0x1151, "Block number too large", "The line before the error names it: give block numbers 1 to /C."},
    {0x1160, "Invalid data in the register",
     "The register sent data that do not fit the layout: check /A against /XF, and keep --trace FILE."},
    {0x1200, "Required parameter /P is missing", "Give the port with /P (or --port)."},
    {0x1201, "Required parameter /X is missing", "Give the operation with /X: D, U, S, P, J, O or F."},
    {0x1202, "Required parameter /T is missing", "Give the register's file number with /T."},
    {0x1203, "Required parameter /F is missing", "Give the data file with /F."},
    {0x1204, "Parameter /A is missing", CheckSelection},
    {0x1205, "Required parameter /J is missing", "Give the report job number with /J."},
    {0x1206, "Required parameter /M is missing",
     "Give the command number with /M (for the fiscal memory: /M1)."},
    {0x1207, "Parameter /C is missing", CheckParameters},
    {0x1215, "Required parameter /N is missing", "Give /N for this report."},
    {0x1216, "Required parameter /G is missing", "Give /G for this report."},
    {0x1300, "Invalid port number (parameter /P)", CheckParameters},
    {0x1301, "Invalid parameter /X",
     "Give one of D, U, S, P, J, O, F in /X (the ER-A457P takes no mail, M)."},
    {0x1303, "Invalid parameter /F", "Give a file name in /F."},
    {0x1304, "Invalid parameter /A", CheckSelection},
    {0x1306, "Invalid or empty parameter /M", "Give a hexadecimal number in /M."},
    {0x1310, "Invalid parameter /B", "Give the speed in /B as digits (19200 by default)."},
    {0x1311, "Invalid parameter /Z", "Give group letters of the file in /Z."},
    {0x1312, "Invalid parameter /E", "Give the register's number in /E as digits."},
    {0x1313, "Invalid parameter /L", CheckParameters},
    {0x1314, "Invalid parameter /R", "Give the range in /R with digits, A-F, \"-\" and \",\" only."},
    {0x1315, "Invalid parameter /N", "Give /N as digits."},
    {0x1317, "Invalid interrupt number (parameter /I)", "Give /I as digits, or leave it out."},
    {0x1318, "Invalid port address (parameter /P)", "With /I, give /P as a hexadecimal address."},
    {0x1319, "Invalid telephone number (parameter /D)",
     "Give /D as T (tone) or P (pulse) followed by the number, at least 5 characters."},
    {0x1320, "Invalid parameter /V (register version)", "Leave /V out, or give 457."},
    {0x1321, "Invalid parameter /Y", "Give /Y as digits, or empty for no limit."},
    {0x1322, "Invalid parameter /W", "Give /W as digits (seconds)."},
    {0x1323, "Invalid parameter /r", "Give /r as digits."},
    {0x13A2, "Invalid register number (/E)", "Give in /E a number below 1000000."},
    {0x13A4, "Invalid standard parameter /A", CheckSelection},
    {0x1404, "Insufficient parameter /A", CheckSelection},
    {0x1500, "Parameter /A does not match the register's configuration", CheckSelection},
    {0x1501, "FDS receive error",
     "The register's file header could not be read: try again, and keep --trace FILE."},
    {0x2000, "Error reported by the register",
     "The register refused a message; the status read after it usually gives the register's own code."},
    {0x2100, "Unexpected end of transmission", UnexpectedEnd},
    {0x2101, "Unexpected end of transmission", UnexpectedEnd},
    {0x2300, "Transmission error",
     "Messages were not acknowledged: check the cable, the speed (/B) and the register's number (/E)."},
    {0x2301, "Transmission error - probably out of paper",
     "Put paper into the register's printer, then try again."},
    {0x3000, "The modem does not answer", "Check that the modem is on and on this port, and its cable."},
    {0x3001, "Modem initialisation error", "Check the initialisation command in /K (E0 V0 &D0)."},
    {0x3002, "Modem: somebody is calling", "Wait until the incoming call has ended, then dial again."},
    {0x3003, "Modem: no carrier (NO CARRIER)", ModemAction},
    {0x3004, "Modem: command error", "Check /K and the number in /D."},
    {0x3006, "Modem: no dial tone (NO DIALTONE)", "Check that the telephone line is plugged into the modem."},
    {0x3007, "Modem: the line is busy - try later", "Dial again later."},
    {0x3008, "Modem: nobody answers", ModemAction},
    {0x9000, "Out of memory", "The RAM layout (/A) asks for an area above 61440 bytes: check /A."},
    {0x9001, "Cannot start the send", KeepTrace},
    {0x9002, "Cannot start the receive", KeepTrace},
    {0x9003, "Initialisation error", KeepTrace},
    {0x9004, "Status initialisation error", KeepTrace},
    {0x9903, "Execute error", KeepTrace},
    {0x9904, "Status execute error", KeepTrace},
    {0x9910, "A RAM piece from the register does not fit (PutPacketError)", KeepTrace},
    {0x9920, "Finish failed", KeepTrace},
    {0x9930, "No text (NIL GetText)", KeepTrace},
    {0x9931, "Text could not be put (PutText error)", KeepTrace},
    {0x9998, "Internal program error (not supported)",
     "Block numbers are not supported with mixed files 76 and 92: leave the block digits out of /A."},
    {0x9999, "Internal program error", KeepTrace},
    {0xE001, "Unexpected end of transmission (not all data were read)", UnexpectedEnd},
    {0xE002, "Unexpected data after the last record (protocol error)", KeepTrace},
    {0xE003, "Invalid packet with the contents of the fiscal memory", KeepTrace},
    {0xFFF1, "Transmission stopped by the user", "Run the job again when it may run to its end."},
    {0xFFFF, "No transmission", CheckParameters},
}};

} // namespace

// Element i here has the same code as element i of Catalogue(), so a front end can walk both spans
// together to show the Polish and the English text side by side. The span stays valid for the
// whole run.
std::span<const TCodeGloss> CodeGlosses()
{
    return Glosses;
}

// Callers have to test for null, whereas CatalogueText answers an unlisted code with a fallback
// text. Code 0 is listed, so it yields the "No error" entry and not null. The pointer leads into
// the constant table and must not be freed.
const TCodeGloss* FindCodeGloss(std::uint16_t code)
{
    // The comparison takes the entry first and the bare code second, the order lower_bound uses,
    // so no dummy entry has to be built for the search. For 0x1302, which is not listed, it stops
    // at 0x1303.
    auto found = std::lower_bound(Glosses.begin(), Glosses.end(), code,
                                  [](const TCodeGloss& entry, std::uint16_t c) { return entry.Code < c; });
    // The && binds tighter than the ?:, so both tests decide between the two results. The end test
    // goes first because found may not be dereferenced there, and the code test turns the 0x1303
    // found for 0x1302 into null. &* makes a plain pointer from the iterator, which need not be
    // one.
    return found != Glosses.end() && found->Code == code ? &*found : nullptr;
}

} // namespace vartoki
