/* The routines that the nine plot-data libraries export, one per library,
   for the plot viewer (which loads or links them) and any other C caller.
   Every argument is passed by address; integers are 32-bit, reals 32-bit
   IEEE floats; arrays and texts belong to the caller.  A path is a field of
   256 characters (NUL-terminated text in a zero-filled buffer, or text
   padded with blanks).  Texts come back as fixed-length fields, left-
   adjusted and blank-padded, most with a NUL in their last position. */
#ifndef KVQ_PLOTDATA_EXPORTS_H
#define KVQ_PLOTDATA_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* libkvrofile.so: file_error 0 when the file exists and holds >= 3 records. */
void kvrofile(const char* cFile_Name, int32_t* file_error);

/* libkvroicc1.so: number of item blocks of the kind lType (1 " *", 2 "**"). */
void kvroicc1(const char* ICC_File, int32_t* nItems, int32_t* nColmax, int32_t* lType);

/* libkvroinf1.so: number of curve blocks; lastphase 3 with XMN, XSD when
   the scoring phase wrote the file. */
void kvroinf1(int32_t* nItems, const char* cInfoFile, float* XMN, float* XSD, int32_t* lastphase,
              int32_t* iErr);

/* libkvrhist1.so: the largest group number of the score file. */
void kvrhist1(const char* Histo_File, int32_t* nGroups, int32_t* iError);

/* libkvroicc2.so: one item block.  cICCModelTxt[35], id_item[9],
   chString1[45], chString2[45] (no NUL set), icc_curves[61], icc_pars[3],
   Theta, Expected, CIlength, Observed [60 each]. */
void kvroicc2(const char* ICC_File, const int32_t* nItems, const int32_t* next_rec,
              int32_t* lModelType, int32_t* lCount, char* cICCModelTxt, char* id_item,
              int32_t* ihi_item, int32_t* ncats, float* icc_curves, float* icc_pars, float* Theta,
              float* Expected, float* CIlength, float* Observed, char* chString1, char* chString2,
              int32_t* iError, const int32_t* lType);

/* libkvroinf2.so: one information block.  cModelTxt[42], id_item[9],
   inf_curves[64] for nCurveType 0, [128] for nCurveType 1. */
void kvroinf2(const int32_t* next_rec, const char* cInfoFile, char* cModelTxt, char* id_item,
              const int32_t* nCurveType, float* rYmin, float* rYmax, float* rZmin, float* rZmax,
              float* inf_curves, int32_t* iError, int32_t* lInfoMax);

/* libkvromatp.so: one matrix cell.  icc_curves[122], item_name[16] (no NUL
   set). */
void kvromatp(const char* ICC_File, const int32_t* next_rec, const int32_t* iStart, int32_t* nCats,
              const int32_t* nItems, const int32_t* nPlotItems, float* icc_curves, char* item_name,
              const int32_t* iBlocks, int32_t* lHi_Item, int32_t* lModelType, int32_t* iError);

/* libkvrhist2.so: one group's histogram.  Freq[20], chHistoString1[81],
   chHistoString2[81]. */
void kvrhist2(const char* Histo_File, const int32_t* next_grp, int32_t* nRec, float* rMin,
              float* rMax, float* rMean, float* Std_dev, float* Freq, float* rArea,
              char* chHistoString1, char* chHistoString2, int32_t* iError);

/* libkvroplot.so: one group's regression.  arrayScore, arrayFit, arrayLow,
   arrayUpp [nFit each], Par1Str, Par2Str, Par3Str [24], chPlotString1,
   chPlotString2 [81]. */
void kvroplot(const int32_t* next_grp, const char* Plot_File, const int32_t* nFit,
              float* arrayScore, float* arrayFit, float* arrayLow, float* arrayUpp, char* Par1Str,
              char* Par2Str, char* Par3Str, char* chPlotString1, char* chPlotString2,
              int32_t* iError);

#ifdef __cplusplus
}
#endif

#endif
