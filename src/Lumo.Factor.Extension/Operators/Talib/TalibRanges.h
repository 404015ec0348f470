#pragma once
// The row ranges of one TA-Lib call: the rows to compute (startIdx..endIdx) and
// the rows the packed results belong to (outBegIdx, outNBElement), which TA-Lib
// writes from index 0 of each output buffer.
namespace Lumo::Factor::Extension::Operators {

struct TalibInputRange {
    int StartIndex = 0;
    int EndIndex = -1;
};

struct TalibOutputRange {
    int BeginIndex = 0;
    int ElementCount = 0;
};

} // namespace Lumo::Factor::Extension::Operators
