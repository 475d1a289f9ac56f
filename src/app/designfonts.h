#pragma once

// The faces the windows are designed with are Windows faces that a Linux
// desktop rarely has. Left to the font matcher, "MS Sans Serif" becomes a
// wide sans face in which the designed labels overflow their places; these
// substitutes have about the designed widths (Liberation's faces share
// their metrics with the common Windows faces). A face the user has
// installed under the designed name is used as it is.
void InstallDesignedFaceSubstitutes();
