// The follow camera and the on-screen display of the Unity test package. Both work with the
// player component through its read-outs and operations only.

#include "exports/unity_package.hpp"

namespace zorvik {

// The C# source is built on the first call and kept in a function-local static, so every later
// call returns the same object and the reference stays valid until static objects are destroyed at
// exit. The raw literal passes quotes and backslashes through untouched, which means the C++
// compiler never checks this code and a mistake in it first shows when Unity compiles the script.
// The text must not contain the closing sequence of the literal, a parenthesis followed by the
// delimiter and a quote. It starts right after the opening parenthesis, so the output has no blank
// first line.
const std::string& _unity_csharp_camera_text() {
    // LateUpdate runs after the Update calls of a frame, so the camera sees a target moved in
    // Update at its new place. The heading falls back in steps: CurrentForward, then the target's
    // transform, then world forward, each needing finite parts and a length of at least 0.01. The
    // flat heading has its own fallback because a vertical direction such as (0, 1, 0) flattens to
    // zero; the camera then keeps its own flat heading. Without these steps a zero or NaN vector
    // would enter the smoothed fields and stay there from frame to frame.
    static const std::string text = R"CSHARP(// Follows the replay player from behind and above, banking a little with the aircraft.
using UnityEngine;

public class CsvZorvikFollowCamera : MonoBehaviour
{
    public CsvZorvikReplayPlayer target;

    [Header("Abstand (m)")]
    public float backDistance = 52f;
    public float upDistance = 24f;
    public float sideOffset = 3.5f;
    public float lookAhead = 34f;
    public float focusUpOffset = 4f;

    [Header("Glättung")]
    public float positionSmoothTime = 0.85f;
    public float focusSmoothTime = 0.65f;
    public float rotationSmooth = 2.6f;
    public float planarForwardSmooth = 2.8f;
    public float lookForwardSmooth = 2.2f;

    [Header("Blick")]
    public float lookPitchInfluence = 0.18f;
    public float bankInfluence = 0.18f;
    public float minCameraHeightAboveTarget = 10f;
    public bool snapOnStart = true;

    bool placed;
    Vector3 positionVelocity;
    Vector3 focusVelocity;
    Vector3 smoothedFocus;
    Vector3 smoothedPlanarForward = Vector3.forward;
    Vector3 smoothedLookForward = Vector3.forward;

    const float MaxBankDeg = 12f;

    void LateUpdate()
    {
        if (target == null || !target.HasReplay) return;
        float dt = Time.deltaTime;

        Vector3 raw = target.CurrentForward;
        if (!IsUsable(raw)) raw = target.transform.forward;
        if (!IsUsable(raw)) raw = Vector3.forward;
        raw.Normalize();

        Vector3 planar = Flat(raw);
        if (!IsUsable(planar)) planar = Flat(transform.forward);
        if (!IsUsable(planar)) planar = Vector3.forward;
        planar.Normalize();

        smoothedPlanarForward = SafeSlerp(smoothedPlanarForward, planar, Approach(planarForwardSmooth, dt));
        Vector3 look = SafeSlerp(smoothedPlanarForward, raw, Mathf.Clamp01(lookPitchInfluence));
        look = IsUsable(look) ? look.normalized : smoothedPlanarForward;
        smoothedLookForward = SafeSlerp(smoothedLookForward, look, Approach(lookForwardSmooth, dt));

        Vector3 h = smoothedPlanarForward;
        Vector3 k = smoothedLookForward;
        Vector3 p = target.transform.position;
        Vector3 side = Vector3.Cross(Vector3.up, h);
        side = IsUsable(side) ? side.normalized : Vector3.right;

        Vector3 desiredPosition = p - backDistance * h + upDistance * Vector3.up + sideOffset * side;
        desiredPosition.y = Mathf.Max(desiredPosition.y, p.y + minCameraHeightAboveTarget);
        Vector3 desiredFocus = p + lookAhead * k + focusUpOffset * Vector3.up;

        if (!placed)
        {
            placed = true;
            smoothedFocus = desiredFocus;
            if (snapOnStart)
            {
                transform.position = desiredPosition;
                transform.rotation = DesiredRotation(transform.rotation);
                return;
            }
        }

        transform.position = Vector3.SmoothDamp(transform.position, desiredPosition, ref positionVelocity,
                                                Mathf.Max(0.0001f, positionSmoothTime));
        smoothedFocus = Vector3.SmoothDamp(smoothedFocus, desiredFocus, ref focusVelocity,
                                           Mathf.Max(0.0001f, focusSmoothTime));
        Quaternion desiredRotation = DesiredRotation(transform.rotation);
        transform.rotation = Quaternion.Slerp(transform.rotation, desiredRotation, Approach(rotationSmooth, dt));
    }

    // Looks from the camera to the focus with world up, banked against the aircraft's roll.
    Quaternion DesiredRotation(Quaternion current)
    {
        Vector3 lookDirection = smoothedFocus - transform.position;
        if (!IsFinite(lookDirection) || lookDirection.sqrMagnitude < 1e-8f) return current;
        Quaternion plain = Quaternion.LookRotation(lookDirection.normalized, Vector3.up);
        if (!IsFinite(plain)) return current;

        CsvZorvikReplayPoint point = target.CurrentPoint;
        float roll = point != null ? point.rollDeg : 0f;
        float bank = -roll * bankInfluence;
        if (!IsFinite(bank)) return plain;
        bank = Mathf.Clamp(bank, -MaxBankDeg, MaxBankDeg);
        Quaternion banked = plain * Quaternion.AngleAxis(bank, Vector3.forward);
        return IsFinite(banked) ? banked : plain;
    }

    static Vector3 Flat(Vector3 v)
    {
        return new Vector3(v.x, 0f, v.z);
    }

    // Spherical blend that falls back to the other vector when one of them is unusable.
    static Vector3 SafeSlerp(Vector3 from, Vector3 to, float t)
    {
        bool fromOk = IsUsable(from);
        bool toOk = IsUsable(to);
        if (!fromOk && !toOk) return Vector3.forward;
        if (!fromOk) return to.normalized;
        if (!toOk) return from.normalized;
        Vector3 result = Vector3.Slerp(from.normalized, to.normalized, Mathf.Clamp01(t));
        return IsUsable(result) ? result.normalized : to.normalized;
    }

    static float Approach(float rate, float dt)
    {
        return 1f - Mathf.Exp(-rate * Mathf.Max(0f, dt));
    }

    static bool IsFinite(float v)
    {
        return !float.IsNaN(v) && !float.IsInfinity(v);
    }

    static bool IsFinite(Vector3 v)
    {
        return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z);
    }

    static bool IsFinite(Quaternion q)
    {
        return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w);
    }

    static bool IsUsable(Vector3 v)
    {
        return IsFinite(v) && v.magnitude >= 0.01f;
    }
}
)CSHARP";
    // Callers get a reference to the shared string, so a caller that wants to change the script
    // has to copy it first.
    return text;
}

// The lines starting with #if, #else and #endif sit inside the raw literal, so they are not C++
// directives: they reach the script as text and Unity's compiler picks the branch. The "\n"
// sequences likewise stay two characters here and become line breaks only in C#. The script uses
// the bare name Object for Unity's class; adding "using System;" to it would make that name
// ambiguous.
const std::string& _unity_csharp_hud_text() {
    // Refresh runs in Awake and every Update, and its order matters: the text and slider steps use
    // objects that BuildInterface creates. The interface is rebuilt when the canvas, panel, title,
    // body or slider is gone, and a remaining canvas is destroyed first so that two do not pile
    // up. The slider label is not part of that test, hence its own null check in RefreshTexts. The
    // player is searched again in each frame while it is null, which in Unity includes a destroyed
    // object. Panel size, margin and corner apply every frame, but fontSize only takes effect when
    // the interface is built.
    static const std::string text = R"CSHARP(// On-screen display: flight figures, a timeline slider and play, pause, reset and start buttons.
// The interface is built in code, so the scene needs nothing but this component.
using System.Globalization;
using System.IO;
using UnityEngine;
using UnityEngine.EventSystems;
using UnityEngine.UI;

public class CsvZorvikReplayHud : MonoBehaviour
{
    public CsvZorvikReplayPlayer player;
    public Vector2 panelSize = new Vector2(520f, 330f);
    public Vector2 margin = new Vector2(16f, 16f);
    public int fontSize = 17;
    public bool anchorLeft = true;
    public bool anchorTop = true;
    public bool showWhenPlayerMissing = true;

    Canvas canvas;
    RectTransform panel;
    Text titleText;
    Text bodyText;
    Text sliderLabelText;
    Slider timelineSlider;
    Font font;
    bool updatingSlider;

    static readonly Color ButtonColor = new Color(0.16f, 0.19f, 0.24f, 0.96f);
    static readonly Color TrackColor = new Color(1f, 1f, 1f, 0.18f);
    static readonly Color FillColor = new Color(0.18f, 0.58f, 1f, 0.95f);

    void Awake()
    {
        Refresh();
    }

    void Update()
    {
        Refresh();
    }

    void Refresh()
    {
        if (player == null) player = FindPlayer();
        EnsureEventSystem();
        if (canvas == null || panel == null || titleText == null || bodyText == null || timelineSlider == null)
            BuildInterface();
        LayoutPanel();
        RefreshTexts();
        RefreshSlider();
    }

    static CsvZorvikReplayPlayer FindPlayer()
    {
#if UNITY_2023_1_OR_NEWER
        return Object.FindFirstObjectByType<CsvZorvikReplayPlayer>();
#else
        return Object.FindObjectOfType<CsvZorvikReplayPlayer>();
#endif
    }

    static void EnsureEventSystem()
    {
        if (EventSystem.current != null) return;
#if UNITY_2023_1_OR_NEWER
        if (Object.FindFirstObjectByType<EventSystem>() != null) return;
#else
        if (Object.FindObjectOfType<EventSystem>() != null) return;
#endif
        GameObject eventSystem = new GameObject("RuntimeEventSystem", typeof(EventSystem), typeof(StandaloneInputModule));
        DontDestroyOnLoad(eventSystem);
    }

    // --- interface -----------------------------------------------------------------------------

    void BuildInterface()
    {
        if (canvas != null) Destroy(canvas.gameObject);
        font = Resources.GetBuiltinResource<Font>("LegacyRuntime.ttf");

        GameObject canvasObject = new GameObject("RuntimeCanvas", typeof(RectTransform), typeof(Canvas),
                                                 typeof(CanvasScaler), typeof(GraphicRaycaster));
        canvasObject.transform.SetParent(transform, false);
        canvas = canvasObject.GetComponent<Canvas>();
        canvas.renderMode = RenderMode.ScreenSpaceOverlay;
        canvas.sortingOrder = 1000;
        CanvasScaler scaler = canvasObject.GetComponent<CanvasScaler>();
        scaler.uiScaleMode = CanvasScaler.ScaleMode.ScaleWithScreenSize;
        scaler.referenceResolution = new Vector2(1920f, 1080f);
        scaler.screenMatchMode = CanvasScaler.ScreenMatchMode.MatchWidthOrHeight;
        scaler.matchWidthOrHeight = 0.5f;

        GameObject panelObject = new GameObject("Panel", typeof(RectTransform), typeof(Image));
        panelObject.transform.SetParent(canvasObject.transform, false);
        panel = panelObject.GetComponent<RectTransform>();
        panelObject.GetComponent<Image>().color = new Color(0f, 0f, 0f, 0.74f);

        titleText = CreateText("Title", panel, fontSize + 4, FontStyle.Bold, TextAnchor.UpperLeft);
        PlaceTopStrip(titleText.rectTransform, 12f, 8f, 34f);

        bodyText = CreateText("Body", panel, fontSize, FontStyle.Normal, TextAnchor.UpperLeft);
        RectTransform body = bodyText.rectTransform;
        body.anchorMin = new Vector2(0f, 0f);
        body.anchorMax = new Vector2(1f, 1f);
        body.offsetMin = new Vector2(12f, 78f);
        body.offsetMax = new Vector2(-12f, -44f);

        sliderLabelText = CreateText("SliderLabel", panel, fontSize - 1, FontStyle.Normal, TextAnchor.MiddleLeft);
        PlaceBottomStrip(sliderLabelText.rectTransform, 12f, 56f, 76f);

        timelineSlider = CreateSlider(panel);

        CreateButton("Play", panel, new Vector2(14f, 8f), new Vector2(66f, 28f), OnPlay);
        CreateButton("Pause", panel, new Vector2(88f, 8f), new Vector2(68f, 28f), OnPause);
        CreateButton("Reset", panel, new Vector2(164f, 8f), new Vector2(68f, 28f), OnReset);
        CreateButton("Flugbeginn", panel, new Vector2(240f, 8f), new Vector2(106f, 28f), OnSuggestedStart);
    }

    Text CreateText(string name, RectTransform parent, int size, FontStyle style, TextAnchor alignment)
    {
        GameObject go = new GameObject(name, typeof(RectTransform), typeof(Text));
        go.transform.SetParent(parent, false);
        Text text = go.GetComponent<Text>();
        text.font = font;
        text.fontSize = Mathf.Max(1, size);
        text.fontStyle = style;
        text.alignment = alignment;
        text.color = Color.white;
        text.horizontalOverflow = HorizontalWrapMode.Wrap;
        text.verticalOverflow = VerticalWrapMode.Truncate;
        text.raycastTarget = false;
        return text;
    }

    // Stretched across the parent, `side` from both sides, between `from` and `to` below the top.
    static void PlaceTopStrip(RectTransform rect, float side, float from, float to)
    {
        rect.anchorMin = new Vector2(0f, 1f);
        rect.anchorMax = new Vector2(1f, 1f);
        rect.offsetMin = new Vector2(side, -to);
        rect.offsetMax = new Vector2(-side, -from);
    }

    // Stretched across the parent, `side` from both sides, between `from` and `to` above the bottom.
    static void PlaceBottomStrip(RectTransform rect, float side, float from, float to)
    {
        rect.anchorMin = new Vector2(0f, 0f);
        rect.anchorMax = new Vector2(1f, 0f);
        rect.offsetMin = new Vector2(side, from);
        rect.offsetMax = new Vector2(-side, to);
    }

    static void Fill(RectTransform rect)
    {
        rect.anchorMin = Vector2.zero;
        rect.anchorMax = Vector2.one;
        rect.offsetMin = Vector2.zero;
        rect.offsetMax = Vector2.zero;
    }

    Slider CreateSlider(RectTransform parent)
    {
        GameObject root = new GameObject("TimelineSlider", typeof(RectTransform), typeof(Slider));
        root.transform.SetParent(parent, false);
        PlaceBottomStrip(root.GetComponent<RectTransform>(), 14f, 34f, 52f);

        GameObject background = new GameObject("Background", typeof(RectTransform), typeof(Image));
        background.transform.SetParent(root.transform, false);
        Fill(background.GetComponent<RectTransform>());
        background.GetComponent<Image>().color = TrackColor;

        GameObject fillArea = new GameObject("Fill Area", typeof(RectTransform));
        fillArea.transform.SetParent(root.transform, false);
        Fill(fillArea.GetComponent<RectTransform>());
        GameObject fill = new GameObject("Fill", typeof(RectTransform), typeof(Image));
        fill.transform.SetParent(fillArea.transform, false);
        RectTransform fillRect = fill.GetComponent<RectTransform>();
        Fill(fillRect);
        fill.GetComponent<Image>().color = FillColor;

        GameObject handleArea = new GameObject("Handle Slide Area", typeof(RectTransform));
        handleArea.transform.SetParent(root.transform, false);
        RectTransform handleAreaRect = handleArea.GetComponent<RectTransform>();
        Fill(handleAreaRect);
        handleAreaRect.offsetMin = new Vector2(9f, 0f);
        handleAreaRect.offsetMax = new Vector2(-9f, 0f);
        GameObject handle = new GameObject("Handle", typeof(RectTransform), typeof(Image));
        handle.transform.SetParent(handleArea.transform, false);
        RectTransform handleRect = handle.GetComponent<RectTransform>();
        Image handleImage = handle.GetComponent<Image>();
        handleImage.color = Color.white;

        Slider slider = root.GetComponent<Slider>();
        slider.fillRect = fillRect;
        slider.handleRect = handleRect;
        slider.targetGraphic = handleImage;
        slider.direction = Slider.Direction.LeftToRight;
        slider.minValue = 0f;
        slider.maxValue = 1f;
        slider.wholeNumbers = false;
        slider.SetValueWithoutNotify(0f);
        // The slider stretches the handle over the strip's 18 pixels of height; 18 wide makes it square.
        handleRect.sizeDelta = new Vector2(18f, 0f);
        slider.onValueChanged.AddListener(OnSliderChanged);
        return slider;
    }

    void CreateButton(string label, RectTransform parent, Vector2 position, Vector2 size,
                      UnityEngine.Events.UnityAction action)
    {
        GameObject go = new GameObject(label + "Button", typeof(RectTransform), typeof(Image), typeof(Button));
        go.transform.SetParent(parent, false);
        RectTransform rect = go.GetComponent<RectTransform>();
        rect.anchorMin = Vector2.zero;
        rect.anchorMax = Vector2.zero;
        rect.pivot = Vector2.zero;
        rect.anchoredPosition = position;
        rect.sizeDelta = size;
        Image image = go.GetComponent<Image>();
        image.color = ButtonColor;
        Button button = go.GetComponent<Button>();
        button.targetGraphic = image;
        button.onClick.AddListener(action);

        Text text = CreateText("Label", rect, fontSize - 2, FontStyle.Normal, TextAnchor.MiddleCenter);
        Fill(text.rectTransform);
        text.text = label;
    }

    void LayoutPanel()
    {
        if (panel == null) return;
        Vector2 corner = new Vector2(anchorLeft ? 0f : 1f, anchorTop ? 1f : 0f);
        panel.anchorMin = corner;
        panel.anchorMax = corner;
        panel.pivot = corner;
        panel.sizeDelta = panelSize;
        panel.anchoredPosition = new Vector2(anchorLeft ? margin.x : -margin.x, anchorTop ? -margin.y : margin.y);
    }

    // --- content -------------------------------------------------------------------------------

    void RefreshTexts()
    {
        titleText.text = "Flug-Replay";
        bool hasReplay = player != null && player.HasReplay;
        if (sliderLabelText != null)
        {
            sliderLabelText.text = hasReplay
                ? "Vorlauf / Position: " + FormatTime(player.CurrentTimeS) + " / " + FormatTime(player.DurationS)
                : "Vorlauf / Position";
        }
        bodyText.text = BuildBody();
    }

    string BuildBody()
    {
        if (player == null)
            return showWhenPlayerMissing ? "HUD aktiv\nPlayer nicht zugewiesen oder noch nicht gefunden." : string.Empty;
        if (!player.HasReplay) return "HUD aktiv\nReplay noch nicht bereit.";
        CsvZorvikReplayPoint point = player.CurrentPoint;
        if (point == null) return "Keine Replay-Daten verfügbar.";

        string jsonName = string.IsNullOrEmpty(player.LoadedJsonPath) ? "" : Path.GetFileName(player.LoadedJsonPath);
        if (string.IsNullOrEmpty(jsonName)) jsonName = "-";
        int count = player.TrackCount;
        Vector3 local = player.transform.localPosition;
        float course = Mathf.Repeat(point.yawDeg, 360f);
        if (course >= 360f) course = 0f;
        string motor = Mathf.Abs(point.motorRaw) <= 0.001f
            ? "aus"
            : point.motorRaw.ToString("F1", CultureInfo.InvariantCulture);

        string[] lines =
        {
            "JSON: " + jsonName,
            "Punkte: " + count + " | Index: " + (player.CurrentIndex + 1) + "/" + count,
            "Zeit: " + FormatTime(player.CurrentTimeS) + " / " + FormatTime(player.DurationS),
            "Empfohlener Start: " + FormatTime(player.SuggestedStartTimeS),
            "Position lokal: x=" + One(local.x) + " m | y=" + One(local.z) + " m | z=" + One(local.y) + " m",
            "GPS: lat=" + Degrees(point.hasLatitudeDeg, point.latitudeDeg) + " | lon="
                + Degrees(point.hasLongitudeDeg, point.longitudeDeg),
            "Geschwindigkeit: " + One(point.speedKmh) + " km/h | Vario: " + One(point.varioMs) + " m/s",
            "Kurs: " + One(course) + "° | Roll " + One(point.rollDeg) + "° | Nick " + One(point.pitchDeg) + "°",
            "Motor: " + motor + " | Status: " + (player.IsPlaying ? "läuft" : "Pause"),
        };
        return string.Join("\n", lines);
    }

    static string One(float value)
    {
        return value.ToString("F1", CultureInfo.CurrentCulture);
    }

    static string Degrees(bool present, double value)
    {
        if (!present || double.IsNaN(value) || double.IsInfinity(value)) return "-";
        return value.ToString("F6", CultureInfo.InvariantCulture);
    }

    // Whole seconds, never negative: h:mm:ss from one hour on, else mm:ss.
    static string FormatTime(float seconds)
    {
        if (float.IsNaN(seconds) || float.IsInfinity(seconds)) seconds = 0f;
        int total = Mathf.Max(0, Mathf.RoundToInt(seconds));
        int hours = total / 3600;
        int minutes = (total % 3600) / 60;
        int secs = total % 60;
        if (hours > 0) return hours + ":" + minutes.ToString("00") + ":" + secs.ToString("00");
        return minutes.ToString("00") + ":" + secs.ToString("00");
    }

    void RefreshSlider()
    {
        bool usable = player != null && player.HasReplay && player.DurationS > 0.0001f;
        updatingSlider = true;
        timelineSlider.interactable = usable;
        timelineSlider.SetValueWithoutNotify(usable ? Mathf.Clamp01(player.CurrentTimeS / player.DurationS) : 0f);
        updatingSlider = false;
    }

    // --- actions -------------------------------------------------------------------------------

    void OnSliderChanged(float value)
    {
        if (updatingSlider || player == null || !player.HasReplay) return;
        player.SetPlaybackPositionNormalized(value);
    }

    void OnPlay()
    {
        if (player != null) player.PlayPlayback();
    }

    void OnPause()
    {
        if (player != null) player.PausePlayback();
    }

    void OnReset()
    {
        if (player != null) player.ResetPlayback();
    }

    void OnSuggestedStart()
    {
        if (player != null) player.JumpToSuggestedStart();
    }
}
)CSHARP";
    // The text ends with a line break after the last brace, as the literal closes on a line of its
    // own.
    return text;
}

}  // namespace zorvik
