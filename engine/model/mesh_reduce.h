// Mesh generators: a simplified copy of a mesh brought to a vertex count,
// with a skirt hung from its four outer edges down to y = -1 so that a
// reduced height field shows no gaps at its borders; and a coarse block
// version of a mesh made from a grid of cells carved by rays.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

// Cells a block grid has at most along each axis.
inline constexpr int32_t kMaxBlockCells = 50;
// Entries each skirt side keeps at most.
inline constexpr int32_t kMaxSkirtEntries = 199;

// True with a new mesh in *place; false (nothing stored) when a step fails,
// without a place, or when the skirt would need vertex numbers past 16 bits.
bool ReduceMesh(MeshData* mesh, int32_t targetVertices, MeshData** place);
void MakeBlockMeshFromMesh(MeshData* mesh, int32_t unused1, int32_t unused2, int32_t nx, int32_t ny, int32_t nz);
// Writes the flagged sides of the box at the cursors (4 vertices and 6
// indices a side) and advances them; false, writing nothing more, when a side
// does not fit the mesh's arrays.
bool AddCellFacesToMesh(MeshData* mesh, int32_t* vertexCursor, int32_t* indexCursor, float x1, float y1, float z1,
                        float x2, float y2, float z2, uint32_t colour, bool minX, bool maxX, bool minY, bool maxY,
                        bool maxZ, bool minZ);

}  // namespace engine::model
