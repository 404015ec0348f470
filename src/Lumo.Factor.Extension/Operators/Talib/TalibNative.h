/*
 * Declares, with C linkage, the TA-Lib return codes, the moving-average types and the functions
 * the extension calls. Most indicators come as a pair. The _Lookback function gives how many
 * leading input rows are consumed before the first output for the given constants. The compute
 * function reads inputs over [startIdx, endIdx] and writes its results packed from the start of
 * each output array. It reports the input row of the first result through outBegIdx and the number
 * written through outNBElement. TalibOperatorMath then moves those packed values onto their rows
 * and fills every other row with NaN.
 */
#pragma once
// The TA-Lib C functions the extension calls. The library ships without
// headers, so the declarations follow TA-Lib's public C API.

extern "C" {

// Every compute function returns one of these codes. EnsureSuccess throws for anything other than
// TA_SUCCESS, and the message uses ReturnCodeName, which falls back to the plain number for values
// not listed here.
typedef enum {
    TA_SUCCESS = 0,
    TA_LIB_NOT_INITIALIZE = 1,
    // This is what a compute function returns when a constant lies outside the range it accepts.
    // It reaches the user as "BadParam" in the thrown message.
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
    // Callers always pass startIdx 0 and endIdx count-1. They return before calling when count is
    // 0 or less, so an empty range never reaches the library.
    TA_OUT_OF_RANGE_START_INDEX = 12,
    TA_OUT_OF_RANGE_END_INDEX = 13,
    TA_INVALID_LIST_TYPE = 14,
    TA_BAD_OBJECT = 15,
    TA_NOT_SUPPORTED = 16,
    TA_INTERNAL_ERROR = 5000,
    TA_UNKNOWN_ERR = 0xFFFF
} TA_RetCode;

// These values must equal the library's own, because the enum crosses the C boundary by value. The
// multi-output builders also write them into cache keys as integers, so SMA appears as 0.
typedef enum {
    // This is the default MA type for BBANDS and for both STOCH smoothings.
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

// A lookback of L means the first result belongs to input row L. For example, a 10-row input with
// L = 4 yields 6 results placed on rows 4 to 9.
int TA_SMA_Lookback(int optInTimePeriod);
// inReal must hold endIdx+1 values, and outReal needs room for endIdx-startIdx+1 results. A
// count-row output buffer covers the range 0 to count-1.
TA_RetCode TA_SMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);

// Every declaration from here to TA_CMO has the same shape as TA_SMA: one input series and one
// integer period.
int TA_RSI_Lookback(int optInTimePeriod);
TA_RetCode TA_RSI(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);
int TA_MOM_Lookback(int optInTimePeriod);
TA_RetCode TA_MOM(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);
int TA_ROC_Lookback(int optInTimePeriod);
TA_RetCode TA_ROC(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);
int TA_ROCP_Lookback(int optInTimePeriod);
TA_RetCode TA_ROCP(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                   int* outNBElement, double outReal[]);
int TA_ROCR_Lookback(int optInTimePeriod);
TA_RetCode TA_ROCR(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                   int* outNBElement, double outReal[]);
int TA_TRIX_Lookback(int optInTimePeriod);
TA_RetCode TA_TRIX(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                   int* outNBElement, double outReal[]);
int TA_TRIMA_Lookback(int optInTimePeriod);
TA_RetCode TA_TRIMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                    int* outNBElement, double outReal[]);
int TA_TEMA_Lookback(int optInTimePeriod);
TA_RetCode TA_TEMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                   int* outNBElement, double outReal[]);
int TA_WMA_Lookback(int optInTimePeriod);
TA_RetCode TA_WMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);
int TA_DEMA_Lookback(int optInTimePeriod);
TA_RetCode TA_DEMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                   int* outNBElement, double outReal[]);
int TA_KAMA_Lookback(int optInTimePeriod);
TA_RetCode TA_KAMA(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                   int* outNBElement, double outReal[]);
int TA_LINEARREG_Lookback(int optInTimePeriod);
TA_RetCode TA_LINEARREG(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                        int* outNBElement, double outReal[]);
int TA_LINEARREG_ANGLE_Lookback(int optInTimePeriod);
TA_RetCode TA_LINEARREG_ANGLE(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                              int* outNBElement, double outReal[]);
int TA_LINEARREG_INTERCEPT_Lookback(int optInTimePeriod);
TA_RetCode TA_LINEARREG_INTERCEPT(int startIdx, int endIdx, const double inReal[], int optInTimePeriod,
                                  int* outBegIdx, int* outNBElement, double outReal[]);
int TA_LINEARREG_SLOPE_Lookback(int optInTimePeriod);
TA_RetCode TA_LINEARREG_SLOPE(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                              int* outNBElement, double outReal[]);
int TA_TSF_Lookback(int optInTimePeriod);
TA_RetCode TA_TSF(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);
int TA_CMO_Lookback(int optInTimePeriod);
TA_RetCode TA_CMO(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, int* outBegIdx,
                  int* outNBElement, double outReal[]);

// CCI and ATR take high, low and close, in that order, followed by the period. The order is fixed
// by position, not by type, since all three are double arrays.
int TA_CCI_Lookback(int optInTimePeriod);
TA_RetCode TA_CCI(int startIdx, int endIdx, const double inHigh[], const double inLow[], const double inClose[],
                  int optInTimePeriod, int* outBegIdx, int* outNBElement, double outReal[]);
int TA_ATR_Lookback(int optInTimePeriod);
TA_RetCode TA_ATR(int startIdx, int endIdx, const double inHigh[], const double inLow[], const double inClose[],
                  int optInTimePeriod, int* outBegIdx, int* outNBElement, double outReal[]);
// AROONOSC uses only high and low, with no close.
int TA_AROONOSC_Lookback(int optInTimePeriod);
TA_RetCode TA_AROONOSC(int startIdx, int endIdx, const double inHigh[], const double inLow[], int optInTimePeriod,
                       int* outBegIdx, int* outNBElement, double outReal[]);
// MFI adds volume as its fourth input series, before the period.
int TA_MFI_Lookback(int optInTimePeriod);
TA_RetCode TA_MFI(int startIdx, int endIdx, const double inHigh[], const double inLow[], const double inClose[],
                  const double inVolume[], int optInTimePeriod, int* outBegIdx, int* outNBElement, double outReal[]);
// OBV, TRANGE and BOP take no period, and no lookback is declared for them here.
TA_RetCode TA_OBV(int startIdx, int endIdx, const double inReal[], const double inVolume[], int* outBegIdx,
                  int* outNBElement, double outReal[]);
TA_RetCode TA_TRANGE(int startIdx, int endIdx, const double inHigh[], const double inLow[], const double inClose[],
                     int* outBegIdx, int* outNBElement, double outReal[]);
TA_RetCode TA_BOP(int startIdx, int endIdx, const double inOpen[], const double inHigh[], const double inLow[],
                  const double inClose[], int* outBegIdx, int* outNBElement, double outReal[]);
// All eight SAREXT constants are doubles, so swapping two of them at a call site compiles without
// any warning. Only the parameter order gives them their meaning.
TA_RetCode TA_SAREXT(int startIdx, int endIdx, const double inHigh[], const double inLow[], double optInStartValue,
                     double optInOffsetOnReverse, double optInAccelerationInitLong, double optInAccelerationLong,
                     double optInAccelerationMaxLong, double optInAccelerationInitShort,
                     double optInAccelerationShort, double optInAccelerationMaxShort, int* outBegIdx,
                     int* outNBElement, double outReal[]);
// The APO and PPO lookbacks depend on the MA type as well as the two periods, so the type must be
// passed to both the lookback and the compute call.
int TA_APO_Lookback(int optInFastPeriod, int optInSlowPeriod, TA_MAType optInMAType);
TA_RetCode TA_APO(int startIdx, int endIdx, const double inReal[], int optInFastPeriod, int optInSlowPeriod,
                  TA_MAType optInMAType, int* outBegIdx, int* outNBElement, double outReal[]);
int TA_PPO_Lookback(int optInFastPeriod, int optInSlowPeriod, TA_MAType optInMAType);
TA_RetCode TA_PPO(int startIdx, int endIdx, const double inReal[], int optInFastPeriod, int optInSlowPeriod,
                  TA_MAType optInMAType, int* outBegIdx, int* outNBElement, double outReal[]);

// MACD fills three outputs from one call, in the order line, signal, histogram. BuildMacd uses
// that order for its outputIndex 0 to 2.
int TA_MACD_Lookback(int optInFastPeriod, int optInSlowPeriod, int optInSignalPeriod);
TA_RetCode TA_MACD(int startIdx, int endIdx, const double inReal[], int optInFastPeriod, int optInSlowPeriod,
                   int optInSignalPeriod, int* outBegIdx, int* outNBElement, double outMACD[],
                   double outMACDSignal[], double outMACDHist[]);
// Declared without TA_MA itself. BuildBbands calls it to get the band lookback for a chosen period
// and MA type.
int TA_MA_Lookback(int optInTimePeriod, TA_MAType optInMAType);
// BBANDS writes upper, middle and lower bands into three separate arrays, each of which needs its
// own count-row buffer.
TA_RetCode TA_BBANDS(int startIdx, int endIdx, const double inReal[], int optInTimePeriod, double optInNbDevUp,
                     double optInNbDevDn, TA_MAType optInMAType, int* outBegIdx, int* outNBElement,
                     double outRealUpperBand[], double outRealMiddleBand[], double outRealLowerBand[]);
// The STOCH lookback combines all five constants, including both MA types.
int TA_STOCH_Lookback(int optInFastK_Period, int optInSlowK_Period, TA_MAType optInSlowK_MAType,
                      int optInSlowD_Period, TA_MAType optInSlowD_MAType);
TA_RetCode TA_STOCH(int startIdx, int endIdx, const double inHigh[], const double inLow[], const double inClose[],
                    int optInFastK_Period, int optInSlowK_Period, TA_MAType optInSlowK_MAType,
                    int optInSlowD_Period, TA_MAType optInSlowD_MAType, int* outBegIdx, int* outNBElement,
                    double outSlowK[], double outSlowD[]);
// No AROON lookback is declared. BuildAroon uses the period itself instead.
TA_RetCode TA_AROON(int startIdx, int endIdx, const double inHigh[], const double inLow[], int optInTimePeriod,
                    int* outBegIdx, int* outNBElement, double outAroonDown[], double outAroonUp[]);
// Declared, but BuildMama does not call it and computes its lookback another way.
int TA_MAMA_Lookback(double optInFastLimit, double optInSlowLimit);
TA_RetCode TA_MAMA(int startIdx, int endIdx, const double inReal[], double optInFastLimit, double optInSlowLimit,
                   int* outBegIdx, int* outNBElement, double outMAMA[], double outFAMA[]);

// Lookbacks of the indicators computed in-house.
int TA_ADOSC_Lookback(int optInFastPeriod, int optInSlowPeriod);
// These warm-up lengths are declared without their compute functions. The matching indicators are
// computed in-house, and only their lookbacks come from the library.
int TA_ADX_Lookback(int optInTimePeriod);
int TA_DX_Lookback(int optInTimePeriod);
int TA_PLUS_DI_Lookback(int optInTimePeriod);
int TA_MINUS_DI_Lookback(int optInTimePeriod);
int TA_PLUS_DM_Lookback(int optInTimePeriod);
int TA_MINUS_DM_Lookback(int optInTimePeriod);

} // extern "C"
