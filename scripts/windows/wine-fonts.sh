#!/usr/bin/env bash
# Gives the wine folder ($WINEPREFIX) the CJK font of fonts-noto-cjk under
# the names Windows programs ask for Chinese text (Microsoft YaHei UI, the
# message font of a Chinese Windows, Microsoft YaHei, SimSun).
set -euo pipefail
here=$(dirname "$0")
for name in 'Microsoft YaHei UI' 'Microsoft YaHei' 'SimSun'; do
    "$here/wine-run.sh" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /d 'Noto Sans CJK SC' /f \
        >/dev/null 2>&1
done
