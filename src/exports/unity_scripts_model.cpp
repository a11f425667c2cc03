// The model library of the Unity test package: simple aircraft built from primitives and
// generated meshes, with propeller discs that follow the motor value of the replay.

#include "exports/unity_package.hpp"

namespace zorvik {

// Supplies C# source as plain text, so the C++ build does not check it and a mistake shows only
// when Unity compiles the script. The script leans on the player script for CsvZorvikReplayPlayer,
// CurrentPoint, CsvZorvikReplayPoint and motorRaw; renaming one of them means changing both texts.
// Inside it, Rebuild removes the old model before building the new one, then collects the discs
// and hides them. The names "__GeneratedModel" and "__MotorDisc" are how a model already in the
// scene is found again, so a changed name would leave older models unrecognised.
const std::string& _unity_csharp_model_library_text() {
    // The raw literal ends only at a closing parenthesis followed by CSHARP and a quote, so the
    // script may hold quotes, backslashes and parentheses unescaped but never that sequence. Its
    // first comment follows the opening parenthesis directly, so the file has no blank first line.
    // In Loft, the 11 glider stations with 18 segments give 198 ring points plus 2 centres, 200 in
    // all, and 360 side plus 36 end triangles. Ring points come first because the triangle indices
    // are computed as ring times segments plus position. AddOutward needs a point inside the body
    // to settle each triangle's winding.
    static const std::string text = R"CSHARP(// Builds a simple aircraft below the child "__GeneratedModel" and shows its propeller discs
// while the motor runs. Model axes: z forward (nose), y up, x right.
using System.Collections.Generic;
using UnityEngine;

public class CsvZorvikModelLibrary : MonoBehaviour
{
    public enum ModelPreset
    {
        ScaleGliderNoseMotor,
        F3JGliderNoseMotor,
        HighWingMotorplane,
        LowWingAerobatic,
        TwinScaleMotorplane,
        Helicopter,
    }

    public ModelPreset preset = ModelPreset.ScaleGliderNoseMotor;
    public bool buildOnAwake = true;
    public bool rebuildInEditMode = false;
    public float overallScale = 1.0f;
    public Color primaryColor = new Color(0.96f, 0.96f, 0.97f, 1f);
    public Color secondaryColor = new Color(0.12f, 0.20f, 0.56f, 1f);
    public Color accentColor = new Color(0.88f, 0.12f, 0.12f, 1f);

    const string GeneratedName = "__GeneratedModel";
    const string DiscName = "__MotorDisc";

    CsvZorvikReplayPlayer player;
    Transform generatedRoot;
    readonly List<Renderer> discRenderers = new List<Renderer>();
    // Taken once per disc: the discs are scaled every frame, so the current scale is no base.
    readonly Dictionary<Renderer, Vector3> discBaseScales = new Dictionary<Renderer, Vector3>();

    struct Station
    {
        public float y;
        public float z;
        public float halfWidth;
        public float halfHeight;

        public Station(float y, float z, float halfWidth, float halfHeight)
        {
            this.y = y;
            this.z = z;
            this.halfWidth = halfWidth;
            this.halfHeight = halfHeight;
        }
    }

    // Nose first: centre height and position along the body, half width, half height.
    static readonly Station[] GliderFuselage =
    {
        new Station(0.00f, 2.18f, 0.02f, 0.03f),
        new Station(0.02f, 1.92f, 0.09f, 0.11f),
        new Station(0.04f, 1.55f, 0.15f, 0.17f),
        new Station(0.06f, 1.05f, 0.18f, 0.20f),
        new Station(0.07f, 0.35f, 0.18f, 0.21f),
        new Station(0.06f, -0.35f, 0.16f, 0.18f),
        new Station(0.04f, -1.05f, 0.12f, 0.14f),
        new Station(0.03f, -1.85f, 0.10f, 0.12f),
        new Station(0.02f, -2.65f, 0.08f, 0.10f),
        new Station(0.01f, -3.25f, 0.05f, 0.06f),
        new Station(0.00f, -3.62f, 0.01f, 0.02f),
    };

    static readonly Station[] GliderCanopy =
    {
        new Station(0.21f, 1.62f, 0.02f, 0.02f),
        new Station(0.24f, 1.45f, 0.08f, 0.06f),
        new Station(0.27f, 1.15f, 0.11f, 0.08f),
        new Station(0.28f, 0.80f, 0.11f, 0.08f),
        new Station(0.28f, 0.50f, 0.08f, 0.05f),
        new Station(0.28f, 0.30f, 0.02f, 0.02f),
    };

    // --- life cycle ----------------------------------------------------------------------------

    void Awake()
    {
        if (buildOnAwake && Application.isPlaying) Rebuild();
        else FindLinks();
    }

    void Update()
    {
        if (!Application.isPlaying) return;
        FindLinks();
        UpdateDiscs(false);
    }

#if UNITY_EDITOR
    void OnValidate()
    {
        if (!rebuildInEditMode || Application.isPlaying) return;
        // Objects may not be created or destroyed inside OnValidate itself.
        UnityEditor.EditorApplication.delayCall += RebuildAfterValidate;
    }

    void RebuildAfterValidate()
    {
        if (this == null || !rebuildInEditMode || Application.isPlaying) return;
        Rebuild();
    }
#endif

    [ContextMenu("Rebuild Model")]
    public void Rebuild()
    {
        RemoveGenerated();
        GameObject root = new GameObject(GeneratedName);
        root.transform.SetParent(transform, false);
        root.transform.localPosition = Vector3.zero;
        root.transform.localRotation = Quaternion.identity;
        root.transform.localScale = Vector3.one * Mathf.Max(0.05f, overallScale);
        generatedRoot = root.transform;
        discRenderers.Clear();
        discBaseScales.Clear();

        switch (preset)
        {
            case ModelPreset.F3JGliderNoseMotor: BuildF3JGlider(generatedRoot); break;
            case ModelPreset.HighWingMotorplane: BuildHighWing(generatedRoot); break;
            case ModelPreset.LowWingAerobatic: BuildLowWingAerobatic(generatedRoot); break;
            case ModelPreset.TwinScaleMotorplane: BuildTwin(generatedRoot); break;
            case ModelPreset.Helicopter: BuildHelicopter(generatedRoot); break;
            default: BuildScaleGlider(generatedRoot); break;
        }

        FindLinks();
        UpdateDiscs(true);
    }

    void RemoveGenerated()
    {
        List<GameObject> old = new List<GameObject>();
        foreach (Transform child in transform)
        {
            if (child.name == GeneratedName) old.Add(child.gameObject);
        }
        foreach (GameObject go in old)
        {
            if (Application.isPlaying)
            {
                // Gone at the end of the frame; hidden and detached until then.
                go.SetActive(false);
                go.transform.SetParent(null, false);
                Destroy(go);
            }
            else
            {
                DestroyImmediate(go);
            }
        }
        generatedRoot = null;
    }

    void FindLinks()
    {
        if (player == null) player = GetComponentInParent<CsvZorvikReplayPlayer>();
        if (generatedRoot == null) generatedRoot = transform.Find(GeneratedName);
        discRenderers.Clear();
        if (generatedRoot == null)
        {
            discBaseScales.Clear();
            return;
        }
        foreach (Transform node in generatedRoot.GetComponentsInChildren<Transform>(true))
        {
            if (node.name != DiscName) continue;
            foreach (Renderer r in node.GetComponentsInChildren<Renderer>(true))
            {
                if (discRenderers.Contains(r)) continue;
                discRenderers.Add(r);
                if (!discBaseScales.ContainsKey(r)) discBaseScales[r] = r.transform.localScale;
            }
        }
    }

    void UpdateDiscs(bool forceOff)
    {
        float value = 0f;
        if (!forceOff && Application.isPlaying && player != null)
        {
            CsvZorvikReplayPoint point = player.CurrentPoint;
            if (point != null) value = Mathf.Abs(point.motorRaw);
        }
        if (float.IsNaN(value) || float.IsInfinity(value)) value = 0f;
        bool show = value > 0.05f;
        float n = Mathf.Min(value / 100f, 1f);
        float opacity = 0.18f + 0.37f * n;
        float widen = 0.95f + 0.17f * n;
        foreach (Renderer r in discRenderers)
        {
            if (r == null) continue;
            r.enabled = show;
            Vector3 baseScale;
            if (discBaseScales.TryGetValue(r, out baseScale))
                r.transform.localScale = new Vector3(baseScale.x * widen, baseScale.y, baseScale.z * widen);
            Material material = r.sharedMaterial;
            if (material == null) continue;
            Color color = ReadColor(material);
            color.a = opacity;
            SetColor(material, color);
        }
    }

    // --- presets -------------------------------------------------------------------------------

    void BuildScaleGlider(Transform root)
    {
        MeshPart("Fuselage", root, Loft(GliderFuselage, 18), primaryColor);
        MeshPart("Canopy", root, Loft(GliderCanopy, 14), secondaryColor);
        for (int i = 0; i < 2; i++)
        {
            float s = i == 0 ? -1f : 1f;
            string side = i == 0 ? "Left" : "Right";
            Ribbon("CanopyBase" + side, root, new Vector3(0.07f * s, 0.235f, 1.45f), new Vector3(0.09f * s, 0.265f, 0.55f),
                   0.02f, accentColor);

            Vector3 innerRoot = new Vector3(0.16f * s, 0.02f, 0.44f);
            WingPanel("WingInner" + side, root, innerRoot, s, 2.60f, 0.86f, 0.40f, 0.22f, 0.08f, 0.035f, secondaryColor);
            Vector3 outerRoot = innerRoot + new Vector3(2.60f * s, 0.22f, -0.30f);
            WingPanel("WingOuter" + side, root, outerRoot, s, 2.20f, 0.40f, 0.18f, 0.26f, 0.12f, 0.024f, primaryColor);
            Vector3 wingletRoot = outerRoot + new Vector3(2.20f * s, 0.26f, -0.17f);
            VerticalPanel("Winglet" + side, root, wingletRoot, 0.52f, 0.16f, 0.08f, 0.018f, s, accentColor);

            // A chordwise stripe at 70 % of the outer panel's span.
            const float at = 0.7f;
            Vector3 lead = outerRoot + at * new Vector3(2.20f * s, 0.12f, -0.26f);
            float chord = Mathf.Lerp(0.40f, 0.18f, at);
            Ribbon("WingStripe" + side, root, lead, lead + new Vector3(0f, 0f, -chord), 0.05f, accentColor);
        }

        VerticalPanel("Fin", root, new Vector3(0f, 0.10f, -3.20f), 0.92f, 0.38f, 0.12f, 0.035f, 0f, primaryColor);
        Ribbon("FinStripe", root, new Vector3(0f, 0.45f, -3.27f), new Vector3(0f, 0.45f, -3.55f), 0.05f, accentColor);
        TailPlane("TailLeft", root, new Vector3(-0.05f, 0.96f, -3.08f), -1f, 1.20f, 0.34f, 0.16f, 0.12f, 0.020f,
                  secondaryColor);
        TailPlane("TailRight", root, new Vector3(0.05f, 0.96f, -3.08f), 1f, 1.20f, 0.34f, 0.16f, 0.12f, 0.020f,
                  secondaryColor);

        Part("Spinner", PrimitiveType.Sphere, root, new Vector3(0f, 0.005f, 2.22f), new Vector3(0.07f, 0.07f, 0.10f),
             accentColor);
        Part("NoseTip", PrimitiveType.Cylinder, root, new Vector3(0f, 0.005f, 2.27f), new Vector3(0.03f, 0.02f, 0.03f),
             accentColor, new Vector3(90f, 0f, 0f));
        PropellerDisc(root, new Vector3(0f, 0.005f, 2.33f), 0.62f, 0.010f);
    }

    void BuildF3JGlider(Transform root)
    {
        Part("Fuselage", PrimitiveType.Cube, root, new Vector3(0f, 0f, 0.05f), new Vector3(0.10f, 0.12f, 2.8f), primaryColor);
        Part("Canopy", PrimitiveType.Cube, root, new Vector3(0f, 0.075f, 0.95f), new Vector3(0.08f, 0.05f, 0.40f),
             secondaryColor);
        Part("WingCenter", PrimitiveType.Cube, root, new Vector3(0f, 0.075f, 0.45f), new Vector3(1.6f, 0.03f, 0.24f),
             secondaryColor);
        Part("WingLeft", PrimitiveType.Cube, root, new Vector3(-1.55f, 0.13f, 0.42f), new Vector3(1.5f, 0.025f, 0.18f),
             secondaryColor, new Vector3(0f, -3f, 8f));
        Part("WingRight", PrimitiveType.Cube, root, new Vector3(1.55f, 0.13f, 0.42f), new Vector3(1.5f, 0.025f, 0.18f),
             secondaryColor, new Vector3(0f, 3f, -8f));
        Part("Fin", PrimitiveType.Cube, root, new Vector3(0f, 0.22f, -1.30f), new Vector3(0.02f, 0.36f, 0.20f), accentColor);
        Part("TailPlane", PrimitiveType.Cube, root, new Vector3(0f, 0.06f, -1.32f), new Vector3(0.62f, 0.02f, 0.16f),
             secondaryColor);
        PropellerDisc(root, new Vector3(0f, 0f, 1.48f), 0.48f, 0.010f);
    }

    void BuildHighWing(Transform root)
    {
        Part("Fuselage", PrimitiveType.Cube, root, new Vector3(0f, 0.02f, 0f), new Vector3(0.28f, 0.28f, 1.9f), primaryColor);
        Part("Cabin", PrimitiveType.Cube, root, new Vector3(0f, 0.20f, 0.10f), new Vector3(0.32f, 0.22f, 0.72f),
             secondaryColor);
        Part("Wing", PrimitiveType.Cube, root, new Vector3(0f, 0.28f, 0.08f), new Vector3(2.6f, 0.08f, 0.42f), secondaryColor);
        Part("TailPlane", PrimitiveType.Cube, root, new Vector3(0f, 0.05f, -0.92f), new Vector3(1.05f, 0.05f, 0.22f),
             secondaryColor);
        Part("Fin", PrimitiveType.Cube, root, new Vector3(0f, 0.30f, -0.96f), new Vector3(0.06f, 0.55f, 0.26f), accentColor);
        Part("MainGear", PrimitiveType.Cube, root, new Vector3(0f, -0.22f, 0.05f), new Vector3(0.95f, 0.04f, 0.06f),
             accentColor);
        PropellerDisc(root, new Vector3(0f, 0.02f, 0.98f), 0.48f, 0.015f);
    }

    void BuildLowWingAerobatic(Transform root)
    {
        Part("Fuselage", PrimitiveType.Cube, root, new Vector3(0f, 0f, 0f), new Vector3(0.30f, 0.30f, 1.8f), primaryColor);
        Part("Canopy", PrimitiveType.Cube, root, new Vector3(0f, 0.19f, 0.12f), new Vector3(0.24f, 0.14f, 0.50f), accentColor);
        Part("Wing", PrimitiveType.Cube, root, new Vector3(0f, -0.10f, 0.10f), new Vector3(2.4f, 0.09f, 0.48f),
             secondaryColor);
        Part("TailPlane", PrimitiveType.Cube, root, new Vector3(0f, 0.04f, -0.82f), new Vector3(1.0f, 0.05f, 0.24f),
             secondaryColor);
        Part("Fin", PrimitiveType.Cube, root, new Vector3(0f, 0.28f, -0.86f), new Vector3(0.06f, 0.50f, 0.28f), accentColor);
        Part("MainGear", PrimitiveType.Cube, root, new Vector3(0f, -0.26f, 0.18f), new Vector3(0.80f, 0.04f, 0.06f),
             accentColor);
        PropellerDisc(root, new Vector3(0f, 0f, 0.92f), 0.56f, 0.015f);
    }

    void BuildTwin(Transform root)
    {
        Part("Fuselage", PrimitiveType.Cube, root, new Vector3(0f, 0f, 0f), new Vector3(0.30f, 0.30f, 2.2f), primaryColor);
        Part("Cockpit", PrimitiveType.Cube, root, new Vector3(0f, 0.17f, 0.65f), new Vector3(0.24f, 0.14f, 0.45f),
             secondaryColor);
        Part("Wing", PrimitiveType.Cube, root, new Vector3(0f, 0f, 0.15f), new Vector3(3.0f, 0.08f, 0.50f), secondaryColor);
        Part("TailPlane", PrimitiveType.Cube, root, new Vector3(0f, 0.08f, -1.02f), new Vector3(1.2f, 0.05f, 0.26f),
             secondaryColor);
        Part("FinLeft", PrimitiveType.Cube, root, new Vector3(-0.55f, 0.30f, -1.06f), new Vector3(0.05f, 0.45f, 0.26f),
             accentColor);
        Part("FinRight", PrimitiveType.Cube, root, new Vector3(0.55f, 0.30f, -1.06f), new Vector3(0.05f, 0.45f, 0.26f),
             accentColor);
        Part("NacelleLeft", PrimitiveType.Cube, root, new Vector3(-0.78f, 0.02f, 0.30f), new Vector3(0.20f, 0.20f, 0.62f),
             primaryColor);
        Part("NacelleRight", PrimitiveType.Cube, root, new Vector3(0.78f, 0.02f, 0.30f), new Vector3(0.20f, 0.20f, 0.62f),
             primaryColor);
        PropellerDisc(root, new Vector3(-0.78f, 0.02f, 0.62f), 0.42f, 0.012f);
        PropellerDisc(root, new Vector3(0.78f, 0.02f, 0.62f), 0.42f, 0.012f);
    }

    void BuildHelicopter(Transform root)
    {
        Part("Cabin", PrimitiveType.Cube, root, new Vector3(0f, 0f, 0.25f), new Vector3(0.50f, 0.55f, 1.10f), primaryColor);
        Part("Canopy", PrimitiveType.Cube, root, new Vector3(0f, 0.08f, 0.78f), new Vector3(0.44f, 0.40f, 0.30f),
             secondaryColor);
        Part("TailBoom", PrimitiveType.Cube, root, new Vector3(0f, 0.10f, -0.95f), new Vector3(0.12f, 0.12f, 1.50f),
             primaryColor);
        Part("Fin", PrimitiveType.Cube, root, new Vector3(0f, 0.30f, -1.62f), new Vector3(0.04f, 0.40f, 0.22f), accentColor);
        Part("TailPlane", PrimitiveType.Cube, root, new Vector3(0f, 0.08f, -1.40f), new Vector3(0.50f, 0.03f, 0.14f),
             secondaryColor);
        Part("Mast", PrimitiveType.Cylinder, root, new Vector3(0f, 0.40f, 0.20f), new Vector3(0.06f, 0.12f, 0.06f),
             accentColor);
        Part("RotorHub", PrimitiveType.Cylinder, root, new Vector3(0f, 0.53f, 0.20f), new Vector3(0.16f, 0.03f, 0.16f),
             accentColor);
        Part("MainRotorA", PrimitiveType.Cube, root, new Vector3(0f, 0.56f, 0.20f), new Vector3(3.0f, 0.015f, 0.12f),
             secondaryColor);
        Part("MainRotorB", PrimitiveType.Cube, root, new Vector3(0f, 0.56f, 0.20f), new Vector3(0.12f, 0.015f, 3.0f),
             secondaryColor);
        Part("TailRotorHub", PrimitiveType.Cylinder, root, new Vector3(0.05f, 0.30f, -1.66f),
             new Vector3(0.06f, 0.02f, 0.06f), accentColor, new Vector3(0f, 0f, 90f));
        Part("TailRotorA", PrimitiveType.Cube, root, new Vector3(0.08f, 0.30f, -1.66f), new Vector3(0.01f, 0.50f, 0.05f),
             accentColor);
        Part("TailRotorB", PrimitiveType.Cube, root, new Vector3(0.08f, 0.30f, -1.66f), new Vector3(0.01f, 0.05f, 0.50f),
             accentColor);
        Part("SkidLeft", PrimitiveType.Cube, root, new Vector3(-0.28f, -0.42f, 0.25f), new Vector3(0.04f, 0.04f, 1.20f),
             secondaryColor);
        Part("SkidRight", PrimitiveType.Cube, root, new Vector3(0.28f, -0.42f, 0.25f), new Vector3(0.04f, 0.04f, 1.20f),
             secondaryColor);
        Part("SkidCrossA", PrimitiveType.Cube, root, new Vector3(0f, -0.36f, 0.55f), new Vector3(0.60f, 0.04f, 0.04f),
             secondaryColor);
        Part("SkidCrossB", PrimitiveType.Cube, root, new Vector3(0f, -0.36f, -0.05f), new Vector3(0.60f, 0.04f, 0.04f),
             secondaryColor);
    }

    // --- building blocks -----------------------------------------------------------------------

    GameObject Part(string name, PrimitiveType type, Transform parent, Vector3 position, Vector3 scale, Color color)
    {
        return Part(name, type, parent, position, scale, color, Quaternion.identity);
    }

    GameObject Part(string name, PrimitiveType type, Transform parent, Vector3 position, Vector3 scale, Color color,
                    Vector3 rotationDeg)
    {
        return Part(name, type, parent, position, scale, color, Quaternion.Euler(rotationDeg));
    }

    GameObject Part(string name, PrimitiveType type, Transform parent, Vector3 position, Vector3 scale, Color color,
                    Quaternion rotation)
    {
        GameObject go = GameObject.CreatePrimitive(type);
        go.name = name;
        RemoveCollider(go);
        go.transform.SetParent(parent, false);
        go.transform.localPosition = position;
        go.transform.localRotation = rotation;
        go.transform.localScale = scale;
        ApplyMaterial(go.GetComponent<Renderer>(), OpaqueMaterial(color));
        return go;
    }

    // A thin box from start to end, the model's up as its up.
    void Ribbon(string name, Transform parent, Vector3 start, Vector3 end, float thickness, Color color)
    {
        Vector3 along = end - start;
        float length = along.magnitude;
        if (length < 0.0001f) return;
        Vector3 direction = along / length;
        Vector3 up = Mathf.Abs(Vector3.Dot(direction, Vector3.up)) > 0.999f ? Vector3.forward : Vector3.up;
        Part(name, PrimitiveType.Cube, parent, (start + end) * 0.5f, new Vector3(thickness, 0.7f * thickness, length), color,
             Quaternion.LookRotation(direction, up));
    }

    GameObject WingPanel(string name, Transform parent, Vector3 rootLead, float side, float span, float rootChord,
                         float tipChord, float sweep, float dihedral, float thickness, Color color)
    {
        Vector3 tipLead = rootLead + new Vector3(side * span, dihedral, -sweep);
        Mesh mesh = TaperedSolid(rootLead, rootLead + new Vector3(0f, 0f, -rootChord), tipLead,
                                 tipLead + new Vector3(0f, 0f, -tipChord), new Vector3(0f, thickness * 0.5f, 0f));
        return MeshPart(name, parent, mesh, color);
    }

    GameObject TailPlane(string name, Transform parent, Vector3 rootLead, float side, float span, float rootChord,
                         float tipChord, float sweep, float thickness, Color color)
    {
        return WingPanel(name, parent, rootLead, side, span, rootChord, tipChord, sweep, 0.08f, thickness, color);
    }

    GameObject VerticalPanel(string name, Transform parent, Vector3 rootLead, float span, float rootChord, float tipChord,
                             float thickness, float lean, Color color)
    {
        Vector3 tipLead = rootLead + new Vector3(lean * 0.02f, span, -0.18f);
        Mesh mesh = TaperedSolid(rootLead, rootLead + new Vector3(0f, 0f, -rootChord), tipLead,
                                 tipLead + new Vector3(0f, 0f, -tipChord), new Vector3(thickness * 0.5f, 0f, 0f));
        return MeshPart(name, parent, mesh, color);
    }

    void PropellerDisc(Transform parent, Vector3 position, float diameter, float thickness)
    {
        Part("SpinnerHub", PrimitiveType.Sphere, parent, position, new Vector3(0.10f, 0.10f, 0.14f), accentColor);
        GameObject holder = new GameObject(DiscName);
        holder.transform.SetParent(parent, false);
        GameObject disc = GameObject.CreatePrimitive(PrimitiveType.Cylinder);
        disc.name = "PropDisc";
        RemoveCollider(disc);
        disc.transform.SetParent(holder.transform, false);
        disc.transform.localPosition = position;
        disc.transform.localRotation = Quaternion.Euler(90f, 0f, 0f);
        disc.transform.localScale = new Vector3(diameter * 0.5f, thickness * 0.5f, diameter * 0.5f);
        Renderer renderer = disc.GetComponent<Renderer>();
        ApplyMaterial(renderer, TransparentMaterial(new Color(1f, 1f, 1f, 0.28f)));
        renderer.enabled = false;
    }

    GameObject MeshPart(string name, Transform parent, Mesh mesh, Color color)
    {
        GameObject go = new GameObject(name, typeof(MeshFilter), typeof(MeshRenderer));
        go.transform.SetParent(parent, false);
        mesh.name = name;
        go.GetComponent<MeshFilter>().sharedMesh = mesh;
        ApplyMaterial(go.GetComponent<MeshRenderer>(), OpaqueMaterial(color));
        return go;
    }

    // Eight corners (leading and trailing edge at root and tip, each moved by +/- halfThickness)
    // and twelve triangles.
    static Mesh TaperedSolid(Vector3 rootLead, Vector3 rootTrail, Vector3 tipLead, Vector3 tipTrail, Vector3 halfThickness)
    {
        Vector3[] v =
        {
            rootLead + halfThickness, rootTrail + halfThickness, tipTrail + halfThickness, tipLead + halfThickness,
            rootLead - halfThickness, rootTrail - halfThickness, tipTrail - halfThickness, tipLead - halfThickness,
        };
        Vector3 inside = Vector3.zero;
        foreach (Vector3 p in v) inside += p;
        inside /= v.Length;

        List<int> triangles = new List<int>(36);
        AddQuad(triangles, v, inside, 0, 3, 2, 1);
        AddQuad(triangles, v, inside, 4, 5, 6, 7);
        AddQuad(triangles, v, inside, 3, 0, 4, 7);
        AddQuad(triangles, v, inside, 1, 2, 6, 5);
        AddQuad(triangles, v, inside, 2, 3, 7, 6);
        AddQuad(triangles, v, inside, 0, 1, 5, 4);

        Mesh mesh = new Mesh();
        mesh.vertices = v;
        mesh.triangles = triangles.ToArray();
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
        return mesh;
    }

    // One elliptical ring per station, neighbouring rings joined, both ends closed by fans.
    static Mesh Loft(Station[] stations, int segments)
    {
        segments = Mathf.Max(8, segments);
        List<Vector3> v = new List<Vector3>();
        foreach (Station s in stations)
        {
            for (int k = 0; k < segments; k++)
            {
                float angle = 2f * Mathf.PI * k / segments;
                v.Add(new Vector3(Mathf.Cos(angle) * s.halfWidth, s.y + Mathf.Sin(angle) * s.halfHeight, s.z));
            }
        }
        int count = stations.Length;
        int firstCentre = v.Count;
        v.Add(Centre(stations[0]));
        int lastCentre = v.Count;
        v.Add(Centre(stations[count - 1]));

        List<int> triangles = new List<int>();
        for (int i = 0; i + 1 < count; i++)
        {
            Vector3 inside = (Centre(stations[i]) + Centre(stations[i + 1])) * 0.5f;
            for (int k = 0; k < segments; k++)
            {
                int next = (k + 1) % segments;
                int a = i * segments + k;
                int b = i * segments + next;
                int c = (i + 1) * segments + next;
                int d = (i + 1) * segments + k;
                AddOutward(triangles, v, inside, a, b, c);
                AddOutward(triangles, v, inside, a, c, d);
            }
        }
        if (count > 1)
        {
            Vector3 behindFirst = Centre(stations[1]);
            Vector3 beforeLast = Centre(stations[count - 2]);
            int lastRing = (count - 1) * segments;
            for (int k = 0; k < segments; k++)
            {
                int next = (k + 1) % segments;
                AddOutward(triangles, v, behindFirst, firstCentre, next, k);
                AddOutward(triangles, v, beforeLast, lastCentre, lastRing + k, lastRing + next);
            }
        }

        Mesh mesh = new Mesh();
        mesh.SetVertices(v);
        mesh.SetTriangles(triangles, 0);
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
        return mesh;
    }

    static Vector3 Centre(Station s)
    {
        return new Vector3(0f, s.y, s.z);
    }

    static void AddQuad(List<int> triangles, IList<Vector3> v, Vector3 inside, int a, int b, int c, int d)
    {
        AddOutward(triangles, v, inside, a, b, c);
        AddOutward(triangles, v, inside, a, c, d);
    }

    // The engine draws clockwise triangles as front faces; turn each one to face away from `inside`.
    static void AddOutward(List<int> triangles, IList<Vector3> v, Vector3 inside, int a, int b, int c)
    {
        Vector3 normal = Vector3.Cross(v[b] - v[a], v[c] - v[a]);
        Vector3 outward = (v[a] + v[b] + v[c]) / 3f - inside;
        triangles.Add(a);
        if (Vector3.Dot(normal, outward) < 0f)
        {
            triangles.Add(c);
            triangles.Add(b);
        }
        else
        {
            triangles.Add(b);
            triangles.Add(c);
        }
    }

    static void RemoveCollider(GameObject go)
    {
        Collider collider = go.GetComponent<Collider>();
        if (collider == null) return;
        if (Application.isPlaying) Destroy(collider);
        else DestroyImmediate(collider);
    }

    // --- materials -----------------------------------------------------------------------------

    static Material OpaqueMaterial(Color color)
    {
        Shader shader = Shader.Find("Universal Render Pipeline/Lit");
        if (shader == null) shader = Shader.Find("Standard");
        if (shader == null) return null;
        Material material = new Material(shader);
        SetColor(material, color);
        return material;
    }

    static Material TransparentMaterial(Color color)
    {
        Shader shader = Shader.Find("Sprites/Default");
        if (shader == null) shader = Shader.Find("Standard");
        if (shader == null) return null;
        Material material = new Material(shader);
        material.renderQueue = 3000;
        SetColor(material, color);
        return material;
    }

    static void ApplyMaterial(Renderer renderer, Material material)
    {
        if (renderer != null && material != null) renderer.sharedMaterial = material;
    }

    static void SetColor(Material material, Color color)
    {
        if (material.HasProperty("_BaseColor")) material.SetColor("_BaseColor", color);
        if (material.HasProperty("_Color")) material.SetColor("_Color", color);
    }

    static Color ReadColor(Material material)
    {
        if (material.HasProperty("_BaseColor")) return material.GetColor("_BaseColor");
        if (material.HasProperty("_Color")) return material.GetColor("_Color");
        return Color.white;
    }
}
)CSHARP";
    // The text is built on the first call and kept until the program ends, so the reference stays
    // valid and later calls cost nothing; C++ also makes that first construction safe when several
    // threads call at once. In the finished script a motor value of 50 gives a disc opacity of
    // 0.365 and a width factor of 1.035, values beyond 100 count as 100, and the sign is ignored.
    // At 0.05 or below, and for NaN or infinity, the discs are hidden.
    return text;
}

}  // namespace zorvik
