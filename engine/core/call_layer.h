// The engine's public call layer: the one header an application (the screen
// saver) includes. One entry per command; where the body lives in a module,
// the entry is a thin forwarder to it (or the module's function itself,
// brought in by a using-declaration).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/arrays.h"
#include "engine/core/data_statements.h"
#include "engine/core/maths.h"
#include "engine/core/operators.h"
#include "engine/core/print_surface.h"
#include "engine/core/run_time.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/input/control_device.h"
#include "engine/input/input.h"
#include "engine/scene/object_calls.h"
#include "engine/services/ftp.h"
#include "engine/services/multiplayer.h"
#include "engine/system/system.h"
#include "engine/world/particles/particles.h"
#include "engine/world/terrain/matrix.h"
#include "platform/dialog/dialog.h"
#include "platform/registry/registry.h"

namespace engine {

// ---- Start-up (core) ----------------------------------------------------------
// GetCoreData, InitialiseCoreData, SetCommandLine, SetErrorHandler: startup.h.
// OpenDisplayWindow, PumpMessages: window.h.

// ---- Print surface (core) -------------------------------------------------------
// PrintClear, SetPrintCursor, PrintInteger, PrintFloat, PrintText,
// PrintNewLine, the no-break forms and InputString: print_surface.h.

// ---- Maths, random, timer, waits and strings (core) ---------------------------
// maths.h: GetCosine .. GetExponential, GetIntegerPart, CurveValue, WrapAngle,
// NewXValue, NewYValue, NewZValue, CurveAngle, Randomize, GetRandom, GetTimer,
// WaitMilliseconds, WaitForKey, WaitForMouse, GetInkey, GetCommandLineString,
// GetDateString, GetTimeString, FreeString, ReturnTrue.

// ---- Window, sync and frame (core) ----------------------------------------------
// CheckRunning, PumpAndRender: window.h. Sync, EnableManualSync,
// EnableAutoSync, SetSyncRate and the other sync switches: sync.h.

// ---- Run time of compiled programs (core) --------------------------------------
// arrays.h: DimArray, ReDimArray, DimOrReDimArray, the list operations,
// SaveArray, LoadArray, GetTypeFieldCodes and SetTypeDescriptor.
// data_statements.h: SetDataRange, RestoreData, RestoreDataTo and the DATA
// readers. operators.h: the operators and casts of every value type.
// run_time.h: ShowEarlyExitError, SetPumpSleep, the memory helpers and
// GetCoreText.

// ---- Window and display (display set-up module) --------------------------------
using display::GetDisplayHeight;
using display::GetDisplayWidth;
using display::HideDisplayWindow;
using display::MaximiseDisplayWindow;
using display::SetWindowLayout;
using display::ShowDisplayWindow;

// ---- Basic 2D ------------------------------------------------------------------
using basic2d::ClearScreen;
using basic2d::DrawDot;
using basic2d::MakeColour;
using basic2d::SetInk;

// ---- Input module ----------------------------------------------------------------
using input::GetMouseMoveX;
using input::GetMouseMoveY;
using input::GetScanCode;
using input::HideMouse;
using input::IsEscapeKeyPressed;
using input::IsSpaceKeyPressed;
// The control device and force feedback: control_device.h.

// ---- System module ---------------------------------------------------------------
using system::DisableEscapeKey;

// ---- FTP module -------------------------------------------------------------------
using ftp::FtpCancelDownload;
using ftp::FtpChangeDir;
using ftp::FtpCloseConnection;
using ftp::FtpDownloadFile;
using ftp::FtpDownloadProgress;
using ftp::FtpDownloadStep;
using ftp::FtpEntryKind;
using ftp::FtpEntryName;
using ftp::FtpEntrySize;
using ftp::FtpIsConnected;
using ftp::FtpLastResponse;
using ftp::FtpListFirst;
using ftp::FtpListNext;
using ftp::FtpOpenConnection;
using ftp::FtpRemoveFile;
using ftp::FtpSharedText;
using ftp::FtpTakeFailureFlag;
using ftp::FtpUploadFile;

// ---- Multiplayer module (sessions, players, messages) ------------------------------
using multiplayer::AddNetPlayer;
using multiplayer::AddNetPlayerNumber;
using multiplayer::ChooseNetConnection;
using multiplayer::CloseNetSession;
using multiplayer::HostNetSession;
using multiplayer::JoinNetSession;
using multiplayer::JoinOrHostNetSession;
using multiplayer::ListNetConnections;
using multiplayer::ListNetPlayers;
using multiplayer::ListNetSessions;
using multiplayer::NetMessageFloatValue;
using multiplayer::NetMessageIntegerValue;
using multiplayer::NetMessageKind;
using multiplayer::NetMessageReceiver;
using multiplayer::NetMessageSender;
using multiplayer::NetMessageText;
using multiplayer::NetMessageToBitmap;
using multiplayer::NetMessageToImage;
using multiplayer::NetMessageToMemblock;
using multiplayer::NetMessageToMesh;
using multiplayer::NetMessageToSound;
using multiplayer::NetMessageWaiting;
using multiplayer::NetQueueLength;
using multiplayer::NetSessionActive;
using multiplayer::RemoveNetPlayer;
using multiplayer::SendNetBitmap;
using multiplayer::SendNetFloat;
using multiplayer::SendNetImage;
using multiplayer::SendNetInteger;
using multiplayer::SendNetMemblock;
using multiplayer::SendNetMesh;
using multiplayer::SendNetSound;
using multiplayer::SendNetText;
using multiplayer::TakeNetHostMigrated;
using multiplayer::TakeNetMessage;
using multiplayer::TakeNetPlayerJoined;
using multiplayer::TakeNetPlayerLeft;
using multiplayer::TakeNetSessionDropped;

// ---- Terrain grids (Matrix) ------------------------------------------------------
using matrix::DestroyMatrix;
using matrix::FillMatrix;
using matrix::GetGroundHeight;
using matrix::GetMatrixHeight;
using matrix::GetMatrixPositionX;
using matrix::GetMatrixPositionY;
using matrix::GetMatrixPositionZ;
using matrix::GetMatrixTextured;
using matrix::GetMatrixTileCount;
using matrix::GetMatrixWireframe;
using matrix::GhostMatrixOff;
using matrix::GhostMatrixOn;
using matrix::MakeMatrix;
using matrix::MatrixAngleVector;
using matrix::MatrixAngleX;
using matrix::MatrixAngleY;
using matrix::MatrixAngleZ;
using matrix::MatrixExist;
using matrix::MatrixPositionVector;
using matrix::MatrixPositionX;
using matrix::MatrixPositionY;
using matrix::MatrixPositionZ;
using matrix::MoveMatrix;
using matrix::MoveMatrixDown;
using matrix::MoveMatrixLeft;
using matrix::MoveMatrixRight;
using matrix::MoveMatrixUp;
using matrix::PitchMatrixDown;
using matrix::PitchMatrixUp;
using matrix::PointMatrix;
using matrix::PositionMatrix;
using matrix::PositionMatrixAtVector;
using matrix::PrepareMatrixTexture;
using matrix::RandomizeMatrix;
using matrix::RollMatrixLeft;
using matrix::RollMatrixRight;
using matrix::RotateMatrix;
using matrix::SetMatrix;
using matrix::SetMatrixHeight;
using matrix::SetMatrixLook;
using matrix::SetMatrixNormal;
using matrix::SetMatrixPriority;
using matrix::SetMatrixScale;
using matrix::SetMatrixTextureMode;
using matrix::SetMatrixTile;
using matrix::SetMatrixTileInset;
using matrix::SetMatrixWireframeOff;
using matrix::SetMatrixWireframeOn;
using matrix::SetVectorToMatrixPosition;
using matrix::ShiftMatrixDown;
using matrix::ShiftMatrixLeft;
using matrix::ShiftMatrixRight;
using matrix::ShiftMatrixUp;
using matrix::TurnMatrixLeft;
using matrix::TurnMatrixRight;
using matrix::UpdateMatrix;
using matrix::XRotateMatrix;
using matrix::YRotateMatrix;
using matrix::ZRotateMatrix;

// ---- Particles -------------------------------------------------------------------
using particles::ColorParticles;
using particles::DeleteParticles;
using particles::DeleteParticlesQuiet;
using particles::GetParticlesPositionX;
using particles::GetParticlesPositionY;
using particles::GetParticlesPositionZ;
using particles::GhostParticlesOff;
using particles::GhostParticlesOn;
using particles::HideParticles;
using particles::MakeParticles;
using particles::MakeParticlesWithBuffer;
using particles::MakeRisingSnowParticles;
using particles::MakeSnowParticles;
using particles::MoveParticles;
using particles::MoveParticlesDown;
using particles::MoveParticlesLeft;
using particles::MoveParticlesRight;
using particles::MoveParticlesUp;
using particles::ParticlesAngleVector;
using particles::ParticlesAngleX;
using particles::ParticlesAngleY;
using particles::ParticlesAngleZ;
using particles::ParticlesExist;
using particles::ParticlesPositionVector;
using particles::ParticlesPositionX;
using particles::ParticlesPositionY;
using particles::ParticlesPositionZ;
using particles::PitchParticlesDown;
using particles::PitchParticlesUp;
using particles::PointParticles;
using particles::PositionParticles;
using particles::PositionParticlesAtVector;
using particles::RollParticlesLeft;
using particles::RollParticlesRight;
using particles::RotateParticles;
using particles::RotateParticlesAtVector;
using particles::SetParticlesColorPercent;
using particles::SetParticlesEmissionPosition;
using particles::SetParticlesEmissions;
using particles::SetParticlesFloor;
using particles::SetParticlesGravity;
using particles::SetParticlesJitter;
using particles::SetParticlesLife;
using particles::SetParticlesLook;
using particles::SetParticlesRotation;
using particles::SetParticlesScale;
using particles::SetParticlesTime;
using particles::SetParticlesTimeStep;
using particles::SetParticlesVelocity;
using particles::SetVectorToParticlesAngles;
using particles::SetVectorToParticlesPosition;
using particles::ShowParticles;
using particles::TurnParticlesLeft;
using particles::TurnParticlesRight;
using particles::XRotateParticles;
using particles::YRotateParticles;
using particles::ZRotateParticles;

// ---- Services of the platform that applications use as the engine does ---------
// The settings store (in place of the system registry) and dialogs with
// message boxes.
namespace registry = platform::registry;
namespace dialog = platform::dialog;

// One line of debug output (standard error).
void DebugOutput(std::string_view text);
// Opens a document or web address with the desktop's default application;
// false when the opener could not be started.
bool OpenWithDesktop(std::string_view target);
// The window of this process that has the focus, or 0.
intptr_t GetForegroundWindow();

}  // namespace engine
