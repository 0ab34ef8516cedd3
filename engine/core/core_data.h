// The one core record every module shares, the error record, the checklist
// row and the table of module entries through which the core starts, drives
// and stops the modules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::gfx {
struct BaseTexture;
struct Texture;
struct Surface;
}  // namespace platform::gfx

namespace engine {

// Opaque handles kept as the engine passes them around. Library handles stay
// null: every module is part of the program.
using LibraryHandle = void*;
using InstanceHandle = void*;
using WindowHandle = intptr_t;

struct ErrorHandlerData {
  int32_t currentError = 0;  // 0 = no error; the latest report overwrites it
};

struct ChecklistItem {
  int32_t textSize = 0;  // characters the text buffer holds (one more byte for the terminator)
  char* text = nullptr;
  int32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0;
  float valueE = 0, valueF = 0, valueG = 0, valueH = 0;
};

// Order of the started bytes in CoreData.
enum StartedModule : int {
  kStartedDisplaySetup,
  kStartedText,
  kStartedBasic2D,
  kStartedSprites,
  kStartedImage,
  kStartedInput,
  kStartedSystem,
  kStartedFile,
  kStartedFtp,
  kStartedMemblocks,
  kStartedBitmap,
  kStartedAnimation,
  kStartedMultiplayer,
  kStartedBasic3D,
  kStartedCamera,
  kStartedMatrix,
  kStartedLight,
  kStartedWorld,
  kStartedParticles,
  kStartedVectors,
  kStartedSound,
  kStartedMusic,
  kStartedUpdatePlugin,
  kStartedModulePlugin1,
  kStartedModulePlugin2,
  kStartedModulePlugin3,
  kStartedCsgPlugin,
  kStartedCount
};

inline constexpr size_t kTempFolderAreaSize = 263;

struct CoreData {
  // Callbacks, in this order, filled once the engine has started.
  void (*allocateString)(char** slot, uint32_t size);
  int32_t (*pumpMessages)();
  void (*print)(const char* text);
  // Rewrites name in place when the media folder holds the file and the
  // resolved path fits in capacity bytes.
  void (*resolveMediaPath)(char* name, size_t capacity);
  // A loader calls decipher on a file name before reading it and encipher
  // after; decipher may point path at a private deciphered copy (capacity
  // bytes available), encipher then removes that copy and restores the name.
  void (*decipherFile)(char* path, size_t capacity);
  void (*encipherFile)(char* path, size_t capacity);
  void (*selectCursor)(uint32_t cursor);

  void* arrayBlock;
  ErrorHandlerData* errorRecord;

  // Module library handles: display set-up, basic 2D, sprites, image, and three
  // more handed only to the basic 3D, world and update plug-in constructors.
  LibraryHandle setupLibrary, basic2dLibrary, spritesLibrary, imageLibrary;
  LibraryHandle extraLibrary1, extraLibrary2, extraLibrary3;
  // Optional plug-ins: update, three module plug-ins, CSG. Nothing loads one.
  LibraryHandle updatePlugin, modulePlugin1, modulePlugin2, modulePlugin3, csgPlugin;
  LibraryHandle editorLibrary;

  uint8_t started[kStartedCount];

  // The temporary-folder path, its terminator, then the last error text.
  char tempFolder[kTempFolderAreaSize];
  int32_t cipherKey;
  char* iniPath;
  int32_t traceValue;

  WindowHandle window;
  InstanceHandle instance;
  char* keyBuffer;
  uint8_t activated;
  int32_t windowWidth, windowHeight;
  int32_t windowMode;
  int32_t windowX, windowY;
  int32_t hostWindow;
  uint8_t cursorShown;
  int32_t mouseX, mouseY;
  int32_t mouseButtons;
  int32_t displayWidth, displayHeight, displayDepth;
  int32_t videoRect[4];
  int32_t coveredRectCount;
  int32_t* coveredRects;
  int32_t currentBitmap;
  platform::gfx::Surface* backBufferSurface;
  platform::gfx::Surface* renderTargetSurface;
  platform::gfx::Surface* depthSurface;
  int32_t printCursorX, printCursorY;
  uint32_t inkColour;
  uint32_t backgroundInkColour;
  int32_t cameraBeingRendered;
  float reflectionPoint[3];
  int32_t currentCamera;
  uint32_t backdropColour;
  uint8_t checklistFlags[3];
  int32_t checklistCount, checklistCapacity;
  ChecklistItem* checklistItems;
  int32_t fogOn;
  int32_t passIndex;
  int32_t passesPerCamera;
  int32_t stencilMode;
  int32_t shadowObjectCount, reflectionObjectCount;
  int32_t frameStatistics[2];
  uint8_t escapeKeyEnabled;
  uint8_t systemKeysEnabled;
  char* exitPromptText;
  char* exitPromptCaption;
  int32_t softwareVertexProcessing;
  void* pluginLibraryTable;
};

// Entries of one module that follows the plain protocol.
struct ModuleEntries {
  void (*Destructor)();
  void (*SetErrorHandler)(ErrorHandlerData* record);
  void (*PassCoreData)(CoreData* core);
};

struct ModuleFunctionTable {
  struct {
    uint8_t (*Constructor)();
    void (*Destructor)();
    void (*SetErrorHandler)(ErrorHandlerData* record);
    void (*PassCoreData)(CoreData* core, int32_t mode);
    void (*BeginScene)();
    void (*EndScene)();
    void (*Present)();
    void (*OverrideHWND)(WindowHandle window);
    int32_t (*SetDisplayMode)(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing,
                              int32_t lockable);
    void (*ResetDevice)();
    void (*ClearDisplay)(int32_t red, int32_t green, int32_t blue);
    // 1 while the device draws into another program's window: the engine's
    // own window then stays hidden.
    uint8_t (*RendersExternally)();
  } setup;
  struct {
    void (*Constructor)(LibraryHandle setup);
    ModuleEntries protocol;
    void (*DrawTextAt)(int32_t x, int32_t y, const char* text);
    void (*SetFont)(const char* name, int32_t characterSet);
    int32_t (*GetTextWidth)(const char* text);
    int32_t (*GetTextHeight)(const char* text);
  } text;
  struct {
    void (*Constructor)(LibraryHandle setup);
    ModuleEntries protocol;
    void (*DrawBox)(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void (*CopyScreenArea)(int32_t destX, int32_t destY, int32_t left, int32_t top, int32_t right, int32_t bottom);
  } basic2d;
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image);
    ModuleEntries protocol;
    void (*DrawAllSprites)();
    void (*SaveSpriteBackground)();
    void (*RestoreSpriteBackground)();
  } sprites;
  struct {
    void (*Constructor)(LibraryHandle setup);
    ModuleEntries protocol;
    void (*LinkToSprites)(LibraryHandle sprites);
    void (*StoreImageSetting)(int32_t setting);
    void (*SetColourKey)(int32_t red, int32_t green, int32_t blue);
    // The image module calls it when an image's texture is made anew in
    // place (a resize), so that every module holding the old texture (3D
    // objects, emitters) takes the new one (null: lets the old go).
    void (*MoveTextureHolders)(platform::gfx::Texture* from, platform::gfx::Texture* to);
  } image;
  struct {
    void (*Constructor)(InstanceHandle instance);
    ModuleEntries protocol;
    void (*Update)();
  } input;
  struct {
    void (*Constructor)();
    ModuleEntries protocol;
  } system;
  struct {
    void (*Constructor)(WindowHandle window);
    ModuleEntries protocol;
    void (*Update)();
  } sound, music;
  struct {
    void (*Constructor)();
    ModuleEntries protocol;
  } file;
  struct {
    void (*Constructor)(InstanceHandle instance);
    ModuleEntries protocol;
  } ftp;
  struct {
    void (*Constructor)(InstanceHandle instance);
    ModuleEntries protocol;
    // The file module's block transfers reach the blocks through these: a
    // block of the size (its old bytes gone), and a block's bytes and size,
    // null and 0 when it does not exist, without raising an error.
    uint8_t* (*ReplaceMemblock)(int32_t id, int32_t size);
    uint8_t* (*GetMemblockPointerQuiet)(int32_t id);
    int32_t (*GetMemblockSizeQuiet)(int32_t id);
  } memblocks;
  struct {
    void (*Constructor)(InstanceHandle instance);
    ModuleEntries protocol;
    void (*Update)();
  } animation;
  struct {
    void (*Constructor)(InstanceHandle instance);
    ModuleEntries protocol;
  } bitmap;
  struct {
    void (*Constructor)();
    ModuleEntries protocol;
  } multiplayer;
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image);
    ModuleEntries protocol;
    void (*CameraRenderHook)();
    void (*StartCameraPass)(int32_t flag);
    int32_t (*NextCameraPass)(int32_t setUp);
    int32_t (*GetRenderCameraIndex)();
    void (*SetMainRenderTarget)(int32_t mode);
  } camera;
  struct {
    void (*Constructor)(LibraryHandle setup);
    ModuleEntries protocol;
  } light;
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image);
    ModuleEntries protocol;
    void (*DrawMatrices)();
    void (*DrawTransparentMatrices)();
  } matrix;
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);
    ModuleEntries protocol;
    void (*DrawObjectsMainPass)();
    void (*PrepareObjectsForCamera)();
    void (*DrawObjectsPass3)();
    void (*DrawObjectsPass4)();
    void (*BeginStencilPass)();
    void (*EndStencilPass)();
    void (*StoreCollisionPositions)();
    void (*ApplyAutomaticCollision)();
    // The image module calls it before a texture is replaced or deleted, so
    // that no object keeps it.
    void (*ClearObjectsOfTextureRef)(platform::gfx::BaseTexture* texture);
  } basic3d;
  struct {
    int32_t (*DrawScreenQuad)(int32_t mode);
  } callLayer3d;
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);
    ModuleEntries protocol;
    void (*DrawBSP)();
    void (*StoreBSPCollisionStart)();
    void (*ResolveBSPCollision)();
  } world;
  struct {
    void (*Constructor)(LibraryHandle setup);
    ModuleEntries protocol;
  } vectors;
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image);
    ModuleEntries protocol;
    void (*UpdateParticles)();
  } particles;
  // Plug-ins: looked up only when their library handle is set.
  struct {
    void (*Constructor)(LibraryHandle setup, LibraryHandle image, LibraryHandle objects);
    ModuleEntries protocol;
    void (*Update)();
  } updatePlugin;
  struct {
    void (*Constructor)(LibraryHandle a, LibraryHandle b, LibraryHandle c, LibraryHandle d);
    ModuleEntries protocol;
  } modulePlugin[3];
  struct {
    void (*Constructor)(LibraryHandle setup);
    ModuleEntries protocol;
  } csgPlugin;
};

// The core record, the table and the error record, with static storage.
CoreData& Core();
ModuleFunctionTable& Modules();
ErrorHandlerData& EngineErrorRecord();

}  // namespace engine
