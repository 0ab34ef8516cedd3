// Protocol entries of the vector module, and the camera look-up it is given.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/data/vectors.h"

namespace engine::vectors {

void Constructor(LibraryHandle setup);
// The values stay until the process ends.
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
// Mode 1 (device reset) runs the constructor's and PassCoreData's steps
// again; the values are untouched.
void RefreshD3D(int32_t mode);

// The camera module's look-up of camera n's view and projection matrices
// (false when there is no such camera). The camera module binds it when it
// starts; while it is null the view and projection readers do nothing.
using CameraMatrixLookup = bool (*)(int32_t camera, Matrix* view, Matrix* projection);
void BindCameraLookup(CameraMatrixLookup lookup);

// For the commands of other modules that take a vector: true when the vector
// exists, else error 7801.
bool CheckVectorExists(int32_t id, const char* where = __builtin_FUNCTION());
// For the commands that take a 3D vector's value: true with the value in
// *value when the id holds a 3D vector; else error 7801 and *value untouched.
bool ReadVector3(int32_t id, Vector3* value, const char* where = __builtin_FUNCTION());

}  // namespace engine::vectors
