// The analysis window as its base class, for code that includes the frame's
// command ids (whose names the analysis window's header uses as well).
#pragma once

class CCamWinAnz;
class CCamWinBase;

CCamWinBase* AsCamWinBase(CCamWinAnz* window);
