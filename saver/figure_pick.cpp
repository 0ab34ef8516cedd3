#include "saver/figure_pick.h"

namespace saver {

namespace {

struct FigureSetting {
  int32_t SaverSettingsData::*group;
  int32_t SaverSettingsData::*own;
};

using S = SaverSettingsData;

// Figures 1..19 with the group and the setting that allow each.
constexpr FigureSetting kFigureSettings[kFigureCount - 1] = {
    {&S::EnableGeometrics, &S::EnableSierpTri}, {&S::EnableGeometrics, &S::EnableSierpSq},
    {&S::EnableGeometrics, &S::EnableKochSnow}, {&S::EnableGeometrics, &S::EnableKochSym},
    {&S::EnableOrganics, &S::EnableTree},       {&S::EnableOrganics, &S::EnableFern},
    {&S::EnableOrganics, &S::EnableFern},       {&S::EnableOrganics, &S::EnableMaple},
    {&S::EnableOrganics, &S::EnableTwistLeaf},  {&S::EnableDragons, &S::EnableHeigh},
    {&S::EnableDragons, &S::EnableLevy},        {&S::EnableDragons, &S::EnableSnake},
    {&S::EnableMisc, &S::EnableButterfly},      {&S::EnableMisc, &S::EnableFourSquare},
    {&S::EnableMisc, &S::EnableNonet},          {&S::EnableMisc, &S::EnableStarburst},
    {&S::EnableMisc, &S::EnableDiamond},        {&S::EnableMisc, &S::EnableCoral},
    {&S::EnableMisc, &S::EnableWreath},
};

bool AllGroupsOff(const S& s) {
  return s.EnableGeometrics == 0 && s.EnableOrganics == 0 && s.EnableDragons == 0 && s.EnableMisc == 0;
}

bool AnyFigureAllowed(const S& s) {
  for (int32_t figure = 1; figure <= kFigureCount; ++figure)
    if (FigureAllowed(s, figure)) return true;
  return false;
}

bool AnySchemeAllowed(const S& s) {
  for (int32_t scheme = 1; scheme <= 17; ++scheme)
    if (SchemeAllowed(s, scheme)) return true;
  return false;
}

}  // namespace

bool FigureAllowed(const S& s, int32_t figure) {
  if (figure < 1 || figure >= kFigureCount) return false;  // 20 is no figure
  const FigureSetting& f = kFigureSettings[figure - 1];
  return s.*f.group != 0 && s.*f.own != 0;
}

bool SchemeAllowed(const S& s, int32_t scheme) {
  switch (scheme) {
    case 1:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13: return s.MultiShades != 0;
    case 2: return s.MultiColour != 0;
    case 3: return s.SolidColour != 0;
    case 4:
    case 5:
    case 6:
    case 14:
    case 15:
    case 16:
    case 17: return s.SingleShades != 0;
    case 10: return s.NatureColour != 0 || s.MultiShades != 0;
    default: return false;
  }
}

int32_t PickFigure(const S& s) {
  // Settings that allow nothing end the pick at the first draw, as all
  // groups off always did; otherwise the draws are those of the plain pick.
  const bool nothingAllowed = AllGroupsOff(s) || !AnyFigureAllowed(s);
  for (;;) {
    int32_t figure = Draw(19) + 1;
    if (nothingAllowed) return 1;
    if (FigureAllowed(s, figure)) return figure;
  }
}

void PickScheme(const S& s, SaverState& st) {
  const bool nothingAllowed = !AnySchemeAllowed(s);
  for (;;) {
    st.scheme = Draw(16) + 1;
    st.colourBefore = Draw(1);
    if (nothingAllowed) {
      st.scheme = 3;
      return;
    }
    if (SchemeAllowed(s, st.scheme)) return;
  }
}

int64_t DotLimit(const S& s) { return static_cast<int64_t>(s.MaximumDots) * 1000 + 1000; }

}  // namespace saver
