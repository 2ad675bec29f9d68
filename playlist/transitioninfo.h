#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// One half of a transition as the player's QML runs it: a single number
// animation of a property of the spot's content item, or of the parameter
// of a shader the spot is shown through. The in-half runs on the spot that
// enters, the out-half on the spot that leaves. A value; any thread.
class TransitionInfo
{
    Q_GADGET
    Q_PROPERTY(TransitionType type READ type)
    Q_PROPERTY(QString propertyName READ propertyName)
    Q_PROPERTY(int duration READ duration)
    Q_PROPERTY(double fromValue READ fromValue)
    Q_PROPERTY(double toValue READ toValue)
    Q_PROPERTY(int easing READ easing)
    Q_PROPERTY(bool foreground READ foreground)
    Q_PROPERTY(QString relative READ relative)
    Q_PROPERTY(QString shader READ shader)

public:
    enum TransitionType : int { PropertyTransition = 0, ShaderTransition = 1 };
    Q_ENUM(TransitionType)

    TransitionInfo() = default;
    // easing is numbered as QEasingCurve::Type (0 Linear, 6 OutCubic).
    TransitionInfo(TransitionType type, const QString &propertyName, int duration, double fromValue, double toValue,
                   int easing, bool foreground, const QString &relative = QString(),
                   const QString &shader = QString())
        : m_type(type), m_propertyName(propertyName), m_duration(duration), m_fromValue(fromValue),
          m_toValue(toValue), m_easing(easing), m_foreground(foreground), m_relative(relative), m_shader(shader)
    {
    }

    // What is animated: "opacity", "x" or "scale" of the content item, or
    // the shader's "fade"; empty: nothing, the half only lasts its duration.
    TransitionType type() const { return m_type; }
    const QString &propertyName() const { return m_propertyName; }
    int duration() const { return m_duration; } // ms
    double fromValue() const { return m_fromValue; }
    double toValue() const { return m_toValue; }
    int easing() const { return m_easing; }
    // Drawn above the other spot while the transition runs.
    bool foreground() const { return m_foreground; }
    // When set, a property of the content item ("width") that fromValue and
    // toValue are multiplied by.
    const QString &relative() const { return m_relative; }
    // Resource path of the fragment shader of a shader transition.
    const QString &shader() const { return m_shader; }

    bool operator==(const TransitionInfo &other) const;
    bool operator!=(const TransitionInfo &other) const { return !(*this == other); }

private:
    TransitionType m_type = PropertyTransition;
    QString m_propertyName;
    int m_duration = 0;
    double m_fromValue = 0.0;
    double m_toValue = 0.0;
    int m_easing = 0;
    bool m_foreground = false;
    QString m_relative;
    QString m_shader;
};

Q_DECLARE_METATYPE(TransitionInfo)
