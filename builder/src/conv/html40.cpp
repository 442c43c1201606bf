/*
 * Holds the converter's built-in default style sheet as one raw string literal and hands it out as
 * a view.
 */
#include "conv/html40.h"

namespace conv {

namespace {

// Rules for the same element add up in order, so TH gets display table-cell from one rule and
// bolder, centred text from a later one; BODY gets line-height 1.0 and A[href] underlined text in
// rgb(32,64,160). BR:before inserts "\A", the CSS escape for a line feed: inside the raw string
// the backslash reaches the CSS parser as written, not as a C++ escape. The DIR attribute rules
// set direction and unicode-bidi, with BDO overriding instead of embedding, and the last block
// before the media rules gives every block-level and table element embedding.
constexpr std::string_view kSheet = R"css(/* The built-in default sheet of the converter: the sample style sheet for
   HTML 4.0, with the converter's own values. */

ADDRESS, BLOCKQUOTE, BODY, DD, DIV, DL, DT, FIELDSET, FORM, FRAME, FRAMESET,
H1, H2, H3, H4, H5, H6, IFRAME, NOFRAMES, OBJECT, OL, P, UL, APPLET, CENTER,
DIR, HR, MENU, PRE   { display: block }
LI                   { display: list-item }
HEAD                 { display: none }
TABLE                { display: table }
TR                   { display: table-row }
THEAD                { display: table-header-group }
TBODY                { display: table-row-group }
TFOOT                { display: table-footer-group }
COL                  { display: table-column }
COLGROUP             { display: table-column-group }
TD, TH               { display: table-cell }
CAPTION              { display: table-caption }
TH                   { font-weight: bolder; text-align: center }
CAPTION              { text-align: center }
BODY                 { line-height: 1.0 }
H1                   { font-size: 2em; margin: .67em 0 }
H2                   { font-size: 1.5em; margin: .83em 0 }
H3                   { font-size: 1.17em; margin: 1em 0 }
PRE                  { margin: 1em 0 }
H4, P, BLOCKQUOTE, UL, FIELDSET, FORM, OL, DL, DIR, MENU { margin: 1.33em 0 }
H5                   { font-size: .83em; line-height: 1.17em; margin: 1.67em 0 }
H6                   { font-size: .67em; margin: 2.33em 0 }
H1, H2, H3, H4, H5, H6, B, STRONG { font-weight: bolder }
BLOCKQUOTE           { margin-left: 40px; margin-right: 40px }
I, CITE, EM, VAR, ADDRESS { font-style: italic }
PRE, TT, CODE, KBD, SAMP, LISTING, XMP { font-family: monospace }
PRE, XMP, LISTING    { white-space: pre }
BIG                  { font-size: 1.17em }
SMALL, SUB, SUP      { font-size: .83em }
SUB                  { vertical-align: sub }
SUP                  { vertical-align: super }
S, STRIKE, DEL       { text-decoration: line-through }
HR                   { text-align: center }
OL, UL, DIR, MENU, DD { margin-left: 18pt }
DL DL                { margin: 0 0 0 18pt }
OL                   { list-style-type: decimal }
UL, DIR, MENU        { list-style-type: disc }
OL UL, UL OL, UL UL, OL OL { margin-top: 0; margin-bottom: 0 }
U, INS               { text-decoration: underline }
CENTER               { text-align: center }
BR:before            { content: "\A" }
ABBR, ACRONYM        { font-variant: small-caps; letter-spacing: 0.1em }
A[href]              { text-decoration: underline; color: rgb(32,64,160) }
:focus               { outline: thin dotted invert }

/* Bidirectional text, as dir says. */
BDO[DIR="ltr"]       { direction: ltr; unicode-bidi: bidi-override }
BDO[DIR="rtl"]       { direction: rtl; unicode-bidi: bidi-override }
*[DIR="ltr"]         { direction: ltr; unicode-bidi: embed }
*[DIR="rtl"]         { direction: rtl; unicode-bidi: embed }

ADDRESS, BLOCKQUOTE, BODY, DD, DIV, DL, DT, FIELDSET, FORM, FRAME, FRAMESET,
H1, H2, H3, H4, H5, H6, IFRAME, NOSCRIPT, NOFRAMES, OBJECT, OL, P, UL, APPLET,
CENTER, DIR, HR, MENU, PRE, LI, TABLE, TR, THEAD, TBODY, TFOOT, COL, COLGROUP,
TD, TH, CAPTION      { unicode-bidi: embed }

/* Paged and aural media: parsed like the rest, never applied to the page. */
@media print {
  @page              { margin: 10% }
  H1, H2, H3, H4, H5, H6 { page-break-after: avoid; page-break-inside: avoid }
  BLOCKQUOTE, PRE    { page-break-inside: avoid }
  UL, OL, DL         { page-break-before: avoid }
}

@media speech {
  H1, H2, H3, H4, H5, H6 { voice-family: paul, male; stress: 20; richness: 90 }
  H1                 { pitch: x-low; pitch-range: 90 }
  H2                 { pitch: x-low; pitch-range: 80 }
  H3                 { pitch: low; pitch-range: 70 }
  LI, DT, DD         { pitch: medium; richness: 60 }
  DT                 { stress: 80 }
  PRE, CODE, TT      { pitch: medium; pitch-range: 0; stress: 0; richness: 80 }
  EM                 { pitch: medium; pitch-range: 60; stress: 60; richness: 50 }
  STRONG             { pitch: medium; pitch-range: 60; stress: 90; richness: 90 }
  DFN                { pitch: high; pitch-range: 60; stress: 60 }
  S, STRIKE          { richness: 0 }
  I                  { pitch: medium; pitch-range: 60; stress: 60; richness: 50 }
  B                  { pitch: medium; pitch-range: 60; stress: 90; richness: 90 }
  U                  { richness: 0 }
  A:link             { voice-family: harry, male }
  A:visited          { voice-family: betty, female }
  A:active           { voice-family: betty, female; pitch-range: 80; pitch: x-high }
}
)css";

// Any change to the sheet, even one space or line end, alters this count and stops the build, so
// an edit must update the number as well.
static_assert(kSheet.size() == 4537);

}  // namespace

// The view refers to a string literal with static storage, so it stays valid for the whole run of
// the program.
std::string_view html40_css() { return kSheet; }

}  // namespace conv
