// Hand-over of the colour stages to a camera that applies them itself.
#include "sdk/pipeline/image_pipeline.h"

void ImagePipeline::AttachCameraIsp(ImagePipeline* p, PipelineIspMatrixFn matrix, PipelineIspWbFn wb,
                                    PipelineIspLutFn lut, void* context) {
  if (!p || !p->cameraIsp) return;
  p->ispSetMatrix = matrix;
  p->ispSetWb = wb;
  p->ispSetLut = lut;
  p->ispContext = context;
  if (matrix) {
    double m[9];
    {
      std::lock_guard<std::mutex> lock(p->tableLock);
      for (int i = 0; i < 9; ++i) m[i] = p->ispMatrix[i] / 16384.0;
    }
    matrix(m, context);
  }
  BuildToneTable(p);
  UpdateWhiteBalance(p);
}
