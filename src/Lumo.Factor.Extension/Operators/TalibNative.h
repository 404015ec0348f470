#pragma once
// The TA-Lib C functions the extension calls. The library ships without
// headers, so the declarations follow TA-Lib's public C API.

extern "C" {

typedef enum {
    TA_SUCCESS = 0,
    TA_LIB_NOT_INITIALIZE = 1,
    TA_BAD_PARAM = 2,
    TA_ALLOC_ERR = 3,
    TA_GROUP_NOT_FOUND = 4,
    TA_FUNC_NOT_FOUND = 5,
    TA_INVALID_HANDLE = 6,
    TA_INVALID_PARAM_HOLDER = 7,
    TA_INVALID_PARAM_HOLDER_TYPE = 8,
    TA_INVALID_PARAM_FUNCTION = 9,
    TA_INPUT_NOT_ALL_INITIALIZE = 10,
    TA_OUTPUT_NOT_ALL_INITIALIZE = 11,
    TA_OUT_OF_RANGE_START_INDEX = 12,
    TA_OUT_OF_RANGE_END_INDEX = 13,
    TA_INVALID_LIST_TYPE = 14,
    TA_BAD_OBJECT = 15,
    TA_NOT_SUPPORTED = 16,
    TA_INTERNAL_ERROR = 5000,
    TA_UNKNOWN_ERR = 0xFFFF
} TA_RetCode;

typedef enum {
    TA_MAType_SMA = 0,
    TA_MAType_EMA = 1,
    TA_MAType_WMA = 2,
    TA_MAType_DEMA = 3,
    TA_MAType_TEMA = 4,
    TA_MAType_TRIMA = 5,
    TA_MAType_KAMA = 6,
    TA_MAType_MAMA = 7,
    TA_MAType_T3 = 8
} TA_MAType;

// "Major.Minor.Patch (Month Day Year Hour:Min:Sec)", owned by the library.
const char* TA_GetVersionString(void);

int TA_SMA_Lookback(int optInTimePeriod);
TA_RetCode TA_SMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);

} // extern "C"
