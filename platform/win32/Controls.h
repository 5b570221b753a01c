/*
 * Gives code written against the Win32 control API its names and records as compile-time constants
 * and plain structs, with no functions and no state. A program makes a window from a class name
 * and style bits, drives it with the messages, and hears back through codes in WM_COMMAND or
 * records in WM_NOTIFY. From 0x0400 upwards the control classes reuse numbers: 0x0401 is
 * SB_SETTEXT, TB_ENABLEBUTTON, TBM_GETRANGEMIN and PBM_SETRANGE. Such a number has a meaning only
 * together with the class of the window it is sent to.
 */
#pragma once
// The standard controls' vocabulary with the platform's values: class names, styles, messages,
// notifications and the records of owner drawing and notifications.
#include "platform/win32/Messages.h"
#include "platform/win32/Types.h"

namespace platform {

// --- Class names ---

inline constexpr const char* WC_BUTTON = "Button";
inline constexpr const char* WC_EDIT = "Edit";
inline constexpr const char* WC_STATIC = "Static";
inline constexpr const char* WC_LISTBOX = "ListBox";
inline constexpr const char* WC_COMBOBOX = "ComboBox";
// A combo box's drop-down list: a list box of its own class, made by the combo box.
inline constexpr const char* kComboListClass = "ComboLBox";
inline constexpr const char* STATUSCLASSNAME = "msctls_statusbar32";
inline constexpr const char* TOOLBARCLASSNAME = "ToolbarWindow32";
inline constexpr const char* TRACKBAR_CLASS = "msctls_trackbar32";
inline constexpr const char* PROGRESS_CLASS = "msctls_progress32";

// --- Control ids the system gives ---

inline constexpr int IDC_STATIC = -1;

// --- Notifications carried by WM_COMMAND and WM_NOTIFY ---

// The header of every WM_NOTIFY record.
struct NMHDR {
  // Longer notification records begin with this header, so a receiver can read the code through an
  // NMHDR pointer and then cast to the full record. That works only while the header is the
  // record's first member.
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};
// Negative numbers held in an unsigned type: with a 32-bit UINT, -2 is stored as 0xFFFFFFFE. Keep
// received codes in a UINT, because the same code in a wider signed type would no longer equal -2.
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
inline constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
inline constexpr UINT NM_RCLICK = static_cast<UINT>(-5);
inline constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);

// --- Owner drawing ---

inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
// These are separate bits and can arrive together: a selected item with the focus has 0x0011. Test
// them with &, not with ==.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;
inline constexpr UINT ODS_DEFAULT = 0x0020;
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;
inline constexpr UINT ODS_NOACCEL = 0x0100;
inline constexpr UINT ODS_NOFOCUSRECT = 0x0200;

// Describes one item to be painted. For a menu the itemID is the command id, and for a list it is
// the item's index. The device context is lent for the call, so whatever is selected into it
// should be put back before returning.
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem;
  ULONG_PTR itemData = 0;
};

// Travels both ways: the ids go in, and the handler writes itemWidth and itemHeight. It carries no
// window handle, unlike the drawing record, so a receiver with several controls tells them apart
// by CtlID.
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  ULONG_PTR itemData = 0;
};

// Sent when an item goes away, which makes it the place to free what itemData points to.
struct DELETEITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  HWND hwndItem = nullptr;
  ULONG_PTR itemData = 0;
};

// --- Buttons ---

inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
// The kinds up to BS_OWNERDRAW are numbers in the low four bits, not flags. BS_AUTORADIOBUTTON (9)
// shares bits with BS_DEFPUSHBUTTON (1) and BS_USERBUTTON (8), so mask the style with BS_TYPEMASK
// and compare the result.
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_RADIOBUTTON = 0x0004;
inline constexpr DWORD BS_3STATE = 0x0005;
inline constexpr DWORD BS_AUTO3STATE = 0x0006;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_USERBUTTON = 0x0008;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_OWNERDRAW = 0x000B;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD BS_LEFTTEXT = 0x0020;
inline constexpr DWORD BS_ICON = 0x0040;
inline constexpr DWORD BS_BITMAP = 0x0080;
inline constexpr DWORD BS_LEFT = 0x0100;
inline constexpr DWORD BS_RIGHT = 0x0200;
// Left and right together, as BS_VCENTER is top and bottom together. A test for BS_LEFT with & is
// therefore also true for a centred button; compare the whole two-bit field.
inline constexpr DWORD BS_CENTER = 0x0300;
inline constexpr DWORD BS_TOP = 0x0400;
inline constexpr DWORD BS_BOTTOM = 0x0800;
inline constexpr DWORD BS_VCENTER = 0x0C00;
inline constexpr DWORD BS_PUSHLIKE = 0x1000;
inline constexpr DWORD BS_MULTILINE = 0x2000;
inline constexpr DWORD BS_NOTIFY = 0x4000;
inline constexpr DWORD BS_FLAT = 0x8000;

// Below 0x0400 the button, static, edit, list box and combo box messages have ranges of their own
// that do not overlap.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BM_GETIMAGE = 0x00F6;
inline constexpr UINT BM_SETIMAGE = 0x00F7;

// The low two bits hold one of three check states, and BST_PUSHED and BST_FOCUS are flags beside
// them. A state of 0x0009 is a checked button with the focus, so mask with 3 before comparing the
// check state.
inline constexpr WPARAM BST_UNCHECKED = 0x0000;
inline constexpr WPARAM BST_CHECKED = 0x0001;
inline constexpr WPARAM BST_INDETERMINATE = 0x0002;
inline constexpr WPARAM BST_PUSHED = 0x0004;
inline constexpr WPARAM BST_FOCUS = 0x0008;

// Notification codes arrive in the high word of WM_COMMAND's wParam, with the control's id in the
// low word. Zero is also what a menu command has there, so one handler can serve a button and a
// menu item with the same id.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DOUBLECLICKED = 5;
// A second name for the same value; one switch cannot have a case for both.
inline constexpr WORD BN_DBLCLK = BN_DOUBLECLICKED;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;

// --- Statics ---

inline constexpr DWORD SS_LEFT = 0x0000;
// As with buttons, the kinds are numbers and not flags: SS_ICON (3) has the bits of both SS_CENTER
// and SS_RIGHT.
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_BLACKRECT = 0x0004;
inline constexpr DWORD SS_GRAYRECT = 0x0005;
inline constexpr DWORD SS_WHITERECT = 0x0006;
inline constexpr DWORD SS_BLACKFRAME = 0x0007;
inline constexpr DWORD SS_GRAYFRAME = 0x0008;
inline constexpr DWORD SS_WHITEFRAME = 0x0009;
inline constexpr DWORD SS_SIMPLE = 0x000B;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr DWORD SS_OWNERDRAW = 0x000D;
inline constexpr DWORD SS_BITMAP = 0x000E;
inline constexpr DWORD SS_ETCHEDHORZ = 0x0010;
inline constexpr DWORD SS_ETCHEDVERT = 0x0011;
inline constexpr DWORD SS_ETCHEDFRAME = 0x0012;
// Five bits wide, because the etched kinds start at 0x0010. With a four-bit mask SS_ETCHEDHORZ
// would read as SS_LEFT.
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr DWORD SS_SUNKEN = 0x1000;
// Wraps as a multi-line edit control does: a word wider than the control is broken.
inline constexpr DWORD SS_EDITCONTROL = 0x2000;
inline constexpr DWORD SS_ENDELLIPSIS = 0x4000;

inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
// Same value as BN_CLICKED. A static control reports clicks only when it has SS_NOTIFY.
inline constexpr WORD STN_CLICKED = 0;
inline constexpr WORD STN_DBLCLK = 1;

// Image kinds of BM_SETIMAGE, STM_SETIMAGE and LoadImage.
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;

// --- Edits ---

inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_LOWERCASE = 0x0010;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_NOHIDESEL = 0x0100;
inline constexpr DWORD ES_OEMCONVERT = 0x0400;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;

inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETRECT = 0x00B2;
inline constexpr UINT EM_SCROLL = 0x00B5;
inline constexpr UINT EM_LINESCROLL = 0x00B6;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINELENGTH = 0x00C1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_GETLINE = 0x00C4;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_CANUNDO = 0x00C6;
inline constexpr UINT EM_LINEFROMCHAR = 0x00C9;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;

// Edit codes start at 0x0100, clear of the small numbers that buttons, list boxes and combo boxes
// use.
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
inline constexpr WORD EN_ERRSPACE = 0x0500;
inline constexpr WORD EN_MAXTEXT = 0x0501;
inline constexpr WORD EN_HSCROLL = 0x0601;
inline constexpr WORD EN_VSCROLL = 0x0602;

// --- List boxes ---

inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOREDRAW = 0x0004;
inline constexpr DWORD LBS_MULTIPLESEL = 0x0008;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x0020;
// Matters for owner-drawn lists: without it the list keeps the value passed for each item instead
// of a text, so asking for an item's text does not give a string.
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_USETABSTOPS = 0x0080;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD LBS_MULTICOLUMN = 0x0200;
inline constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
inline constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
inline constexpr DWORD LBS_NOSEL = 0x4000;

inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_GETSELITEMS = 0x0191;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMRECT = 0x0198;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SELITEMRANGE = 0x019B;
inline constexpr UINT LB_SETANCHORINDEX = 0x019C;
inline constexpr UINT LB_GETANCHORINDEX = 0x019D;
inline constexpr UINT LB_SETCARETINDEX = 0x019E;
inline constexpr UINT LB_GETCARETINDEX = 0x019F;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr UINT LB_ITEMFROMPOINT = 0x01A9;

inline constexpr LRESULT LB_OKAY = 0;
// Stands for failure and also for "nothing selected". Index 0 is a valid first item and equals
// LB_OKAY, so compare an answer with LB_ERR and not with zero.
inline constexpr LRESULT LB_ERR = -1;
inline constexpr LRESULT LB_ERRSPACE = -2;

// Cut to 16 bits this is 0xFFFE, which matches the high word of wParam. It does not equal
// LB_ERRSPACE, which stays -2 in a signed LRESULT.
inline constexpr WORD LBN_ERRSPACE = static_cast<WORD>(-2);
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD LBN_SELCANCEL = 3;
inline constexpr WORD LBN_SETFOCUS = 4;
inline constexpr WORD LBN_KILLFOCUS = 5;

// --- Combo boxes ---

inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
// Has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so a test for CBS_DROPDOWN with & is true here
// too. Compare style & 3 with the three values.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_OEMCONVERT = 0x0080;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;
inline constexpr DWORD CBS_DISABLENOSCROLL = 0x0800;
inline constexpr DWORD CBS_UPPERCASE = 0x2000;
inline constexpr DWORD CBS_LOWERCASE = 0x4000;

// Many of these do what a list box message does but under another number: LB_GETCURSEL is 0x0188
// and CB_GETCURSEL is 0x0147. A message must be translated before it is passed from one kind to
// the other.
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153;
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr UINT CB_GETTOPINDEX = 0x015B;
inline constexpr UINT CB_SETTOPINDEX = 0x015C;

inline constexpr LRESULT CB_OKAY = 0;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr LRESULT CB_ERRSPACE = -2;

// Minus one here, 0xFFFF in 16 bits, whereas the list box's code for the same trouble is minus
// two.
inline constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1);
// The small codes overlap with the list box's but do not always agree: 4 is CBN_KILLFOCUS here and
// LBN_SETFOCUS there. A parent has to know from the id which kind of control is speaking.
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DBLCLK = 2;
inline constexpr WORD CBN_SETFOCUS = 3;
inline constexpr WORD CBN_KILLFOCUS = 4;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD CBN_EDITUPDATE = 6;
inline constexpr WORD CBN_DROPDOWN = 7;
inline constexpr WORD CBN_CLOSEUP = 8;
inline constexpr WORD CBN_SELENDOK = 9;
inline constexpr WORD CBN_SELENDCANCEL = 10;

// The id of a drop-down combo box's edit child.
inline constexpr int kComboEditId = 1001;

// --- Scroll bars ---

inline constexpr int SB_HORZ = 0;
// These values choose a bar in calls such as GetScrollInfo. The scroll codes below share the
// prefix and some of the numbers but go into the low word of a scroll message's wParam.
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;

inline constexpr WORD SB_LINEUP = 0;
// Horizontal and vertical names share their values; whether WM_HSCROLL or WM_VSCROLL arrived tells
// the direction.
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
inline constexpr WORD SB_PAGERIGHT = 3;
// The position comes in the high word of wParam: code 4 with position 80 is 0x00500004. Only 16
// bits fit there, so larger positions have to be read with GetScrollInfo.
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_LEFT = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_RIGHT = 7;
inline constexpr WORD SB_ENDSCROLL = 8;

inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
// Comes to 0x0017. SIF_DISABLENOSCROLL is left out because it asks for a behaviour and does not
// name a field to read or write.
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// The size is filled in by default, so a caller needs to set just fMask and the fields it names.
// Both ends of the range are inclusive: 0 to 99 is 100 positions.
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  // Unsigned, unlike its neighbours, so nMax - nPage + 1 wraps when the page is larger than the
  // range. Cast it to int first: with nMax 50 and a page of 120 the result is then -69, which can
  // be clamped to 0.
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// --- Common controls: shared styles ---

inline constexpr DWORD CCS_TOP = 0x0001;
inline constexpr DWORD CCS_NOMOVEY = 0x0002;
// Equals CCS_TOP and CCS_NOMOVEY together, so the place has to be compared as a two-bit value and
// not tested bit by bit.
inline constexpr DWORD CCS_BOTTOM = 0x0003;
inline constexpr DWORD CCS_NORESIZE = 0x0004;
inline constexpr DWORD CCS_NOPARENTALIGN = 0x0008;
inline constexpr DWORD CCS_ADJUSTABLE = 0x0020;
inline constexpr DWORD CCS_NODIVIDER = 0x0040;

inline constexpr UINT CCM_SETCOLORSCHEME = 0x2002;
inline constexpr UINT CCM_GETCOLORSCHEME = 0x2003;
struct COLORSCHEME {
  DWORD dwSize = sizeof(COLORSCHEME);
  // Starts as CLR_INVALID because 0 would be black, a real colour.
  COLORREF clrBtnHighlight = CLR_INVALID;
  COLORREF clrBtnShadow = CLR_INVALID;
};

// --- Status bars ---

inline constexpr DWORD SBARS_SIZEGRIP = 0x0100;

// From here the SB_ prefix names status bar messages; they have nothing to do with the scroll
// codes above.
inline constexpr UINT SB_SETTEXT = 0x0401;
inline constexpr UINT SB_GETTEXT = 0x0402;
inline constexpr UINT SB_GETTEXTLENGTH = 0x0403;
inline constexpr UINT SB_SETPARTS = 0x0404;
inline constexpr UINT SB_GETPARTS = 0x0406;
inline constexpr UINT SB_GETBORDERS = 0x0407;
inline constexpr UINT SB_SETMINHEIGHT = 0x0408;
inline constexpr UINT SB_SIMPLE = 0x0409;
inline constexpr UINT SB_GETRECT = 0x040A;
inline constexpr UINT SB_ISSIMPLE = 0x040E;

// The drawing kind of a part, or-ed into SB_SETTEXT's wParam with the part's index.
inline constexpr WPARAM SBT_NOBORDERS = 0x0100;
// The part's index takes the low byte and the kind the bits above it: an owner-drawn part 2 is
// 0x1002, and masking with 0xFF gives back 2. Index 255 is therefore not available for an ordinary
// part.
inline constexpr WPARAM SBT_POPOUT = 0x0200;
inline constexpr WPARAM SBT_OWNERDRAW = 0x1000;
// A part of SB_SETTEXT and SB_GETTEXT that stands for the simple (single-part) mode.
inline constexpr WPARAM SB_SIMPLEID = 0x00FF;

// --- Toolbars ---

inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_WRAPABLE = 0x0200;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;
inline constexpr DWORD TBSTYLE_LIST = 0x1000;

inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;
inline constexpr BYTE BTNS_CHECK = 0x02;
inline constexpr BYTE BTNS_GROUP = 0x04;
// Two bits, 0x06. Check for both, since a test with & alone is also true for a plain check button.
inline constexpr BYTE BTNS_CHECKGROUP = BTNS_GROUP | BTNS_CHECK;
inline constexpr BYTE BTNS_AUTOSIZE = 0x10;
// Other names for the BTNS_ values, meant for a button's fsStyle. The DWORD constants with the
// same prefix above are styles of the whole toolbar window.
inline constexpr BYTE TBSTYLE_BUTTON = BTNS_BUTTON;
inline constexpr BYTE TBSTYLE_SEP = BTNS_SEP;
inline constexpr BYTE TBSTYLE_CHECK = BTNS_CHECK;

inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE TBSTATE_INDETERMINATE = 0x10;

inline constexpr UINT TB_ENABLEBUTTON = 0x0401;
inline constexpr UINT TB_CHECKBUTTON = 0x0402;
inline constexpr UINT TB_PRESSBUTTON = 0x0403;
inline constexpr UINT TB_HIDEBUTTON = 0x0404;
inline constexpr UINT TB_ISBUTTONCHECKED = 0x040A;
inline constexpr UINT TB_SETSTATE = 0x0411;
inline constexpr UINT TB_GETSTATE = 0x0412;
inline constexpr UINT TB_ADDBITMAP = 0x0413;
inline constexpr UINT TB_ADDBUTTONS = 0x0414;
inline constexpr UINT TB_DELETEBUTTON = 0x0416;
inline constexpr UINT TB_BUTTONCOUNT = 0x0418;
inline constexpr UINT TB_ADDSTRING = 0x041C;
inline constexpr UINT TB_GETITEMRECT = 0x041D;
inline constexpr UINT TB_BUTTONSTRUCTSIZE = 0x041E;
inline constexpr UINT TB_SETBUTTONSIZE = 0x041F;
inline constexpr UINT TB_SETBITMAPSIZE = 0x0420;
inline constexpr UINT TB_AUTOSIZE = 0x0421;
inline constexpr UINT TB_SETBUTTONINFO = 0x0442;
inline constexpr UINT TB_GETBUTTONINFO = 0x0441;

struct TBBUTTON {
  int iBitmap = 0;
  int idCommand = 0;
  // Zero lacks TBSTATE_ENABLED, so a button added with the default state cannot be pressed.
  BYTE fsState = 0;
  BYTE fsStyle = 0;
  // Fills the two BYTE fields up to 8 bytes, so that with the two ints before them dwData starts
  // at offset 16, aligned for a 64-bit value.
  BYTE bReserved[6] = {};
  DWORD_PTR dwData = 0;
  // An index into the strings added with TB_ADDSTRING, or a pointer to a text.
  INT_PTR iString = 0;
};

struct TBADDBITMAP {
  HINSTANCE hInst = nullptr;
  UINT_PTR nID = 0;  // a bitmap resource id of hInst, or an HBITMAP when hInst is null
};

inline constexpr DWORD TBIF_IMAGE = 0x0001;
inline constexpr DWORD TBIF_TEXT = 0x0002;
inline constexpr DWORD TBIF_STATE = 0x0004;
inline constexpr DWORD TBIF_STYLE = 0x0008;
inline constexpr DWORD TBIF_LPARAM = 0x0010;
inline constexpr DWORD TBIF_COMMAND = 0x0020;
inline constexpr DWORD TBIF_SIZE = 0x0040;

// dwMask says which fields count, both when setting and when reading. To change just the text, set
// TBIF_TEXT and pszText; the other fields are then ignored, whatever they hold.
struct TBBUTTONINFO {
  UINT cbSize = sizeof(TBBUTTONINFO);
  DWORD dwMask = 0;
  int idCommand = 0;
  int iImage = 0;
  BYTE fsState = 0;
  BYTE fsStyle = 0;
  WORD cx = 0;
  DWORD_PTR lParam = 0;
  // Not const, because a read with TBIF_TEXT writes into this buffer. The caller owns it, and
  // cchText gives its size in characters for that case.
  char* pszText = nullptr;
  int cchText = 0;
};

// --- Sliders ---

inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_VERT = 0x0002;
// Zero, so it cannot be tested with &; a slider is horizontal when TBS_VERT is absent.
inline constexpr DWORD TBS_HORZ = 0x0000;
inline constexpr DWORD TBS_TOP = 0x0004;
inline constexpr DWORD TBS_BOTH = 0x0008;
inline constexpr DWORD TBS_NOTICKS = 0x0010;

inline constexpr UINT TBM_GETPOS = 0x0400;
inline constexpr UINT TBM_GETRANGEMIN = 0x0401;
inline constexpr UINT TBM_GETRANGEMAX = 0x0402;
inline constexpr UINT TBM_SETPOS = 0x0405;
// Packs both ends into the two words of lParam, so 0 to 100 is 0x00640000 and each end is limited
// to 16 bits. The separate messages for minimum and maximum carry a full value.
inline constexpr UINT TBM_SETRANGE = 0x0406;
inline constexpr UINT TBM_SETRANGEMIN = 0x0407;
inline constexpr UINT TBM_SETRANGEMAX = 0x0408;
inline constexpr UINT TBM_SETPAGESIZE = 0x0415;
inline constexpr UINT TBM_GETPAGESIZE = 0x0416;
inline constexpr UINT TBM_SETLINESIZE = 0x0417;
inline constexpr UINT TBM_GETLINESIZE = 0x0418;

// The scroll codes a slider sends its parent with WM_HSCROLL or WM_VSCROLL.
inline constexpr WORD TB_LINEUP = 0;
// The numbers match the scroll bar's SB_ codes, so one WM_HSCROLL handler can serve both and tell
// them apart by the control's handle in lParam. Despite the prefix they are not toolbar messages.
inline constexpr WORD TB_LINEDOWN = 1;
inline constexpr WORD TB_PAGEUP = 2;
inline constexpr WORD TB_PAGEDOWN = 3;
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_TOP = 6;
inline constexpr WORD TB_BOTTOM = 7;
inline constexpr WORD TB_ENDTRACK = 8;

// --- Progress bars ---

inline constexpr DWORD PBS_SMOOTH = 0x0001;
inline constexpr DWORD PBS_VERTICAL = 0x0004;

inline constexpr UINT PBM_SETRANGE = 0x0401;
inline constexpr UINT PBM_SETPOS = 0x0402;
inline constexpr UINT PBM_DELTAPOS = 0x0403;
inline constexpr UINT PBM_SETSTEP = 0x0404;
inline constexpr UINT PBM_STEPIT = 0x0405;
// Passes the low end in wParam and the high end in lParam, which allows ranges that the 16-bit
// halves of PBM_SETRANGE cannot hold, such as 0 to 100000.
inline constexpr UINT PBM_SETRANGE32 = 0x0406;
inline constexpr UINT PBM_GETRANGE = 0x0407;
inline constexpr UINT PBM_GETPOS = 0x0408;

// --- Common controls' start-up (nothing to do here: the classes always exist) ---

inline constexpr DWORD ICC_BAR_CLASSES = 0x0004;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x0020;
inline constexpr DWORD ICC_STANDARD_CLASSES = 0x4000;
struct INITCOMMONCONTROLSEX {
  DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
  DWORD dwICC = 0;
};

}  // namespace platform
