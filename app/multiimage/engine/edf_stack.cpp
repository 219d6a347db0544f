// Stack method (depth map) and its FFT band filter.
#include <fftw3.h>

#include <mutex>

#include "app/multiimage/engine/edf_pyramid.h"
#include "app/multiimage/engine/fftw_planner_lock.h"

bool EdfPyramidFusion::MakeFftPlans(int w, int h, float* array) {
  if (fftReady && planWidth == w && planHeight == h) return true;
  DestroyFftPlans();
  planWidth = w;
  planHeight = h;
  std::lock_guard<std::mutex> hold(FftwPlannerLock());
  fftwf_complex* spectrum = reinterpret_cast<fftwf_complex*>(array);
  forwardPlan = fftwf_plan_dft_r2c_2d(w, h, array, spectrum, FFTW_ESTIMATE);
  if (!forwardPlan) return false;
  inversePlan = fftwf_plan_dft_c2r_2d(w, h, spectrum, array, FFTW_MEASURE);
  if (!inversePlan) {
    fftwf_destroy_plan(forwardPlan);
    forwardPlan = nullptr;
    return false;
  }
  fftReady = true;
  return true;
}

void EdfPyramidFusion::DestroyFftPlans() {
  if (!fftReady) return;
  planWidth = planHeight = 0;
  {
    std::lock_guard<std::mutex> hold(FftwPlannerLock());
    fftwf_destroy_plan(forwardPlan);
    fftwf_destroy_plan(inversePlan);
  }
  forwardPlan = inversePlan = nullptr;
  fftReady = false;
  spectrumState = 0;
}

bool EdfPyramidFusion::FuseDepthStack(int, int, int, int, int) { return false; }
