// The templates the X converter acts on, told apart by their GUIDs alone
// (files may name their templates as they like).
#pragma once

#include "platform/xfile/xfile.h"

namespace engine::model {

enum class XTemplate {
  kFrame,
  kFrameTransformMatrix,
  kMesh,
  kMeshNormals,
  kMeshTextureCoords,
  kMeshVertexColors,
  kMeshMaterialList,
  kMaterial,
  kTextureFilename,
  kAnimationSet,
  kAnimation,
  kAnimationKey,
  kAnimationOptions,
  kXSkinMeshHeader,
  kSkinWeights,
  kFVFData,
  kDeclData,
  kOther,
};

// The template of a data object, by its type GUID.
XTemplate XTemplateOf(const platform::xfile::XDataObject& object);

}  // namespace engine::model
