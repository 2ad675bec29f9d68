/*
 * Two halves are equal when all nine fields match, with the from and to values compared exactly,
 * without a tolerance.
 */
#include "playlist/transitioninfo.h"

bool TransitionInfo::operator==(const TransitionInfo &other) const
{
    return m_type == other.m_type && m_propertyName == other.m_propertyName && m_duration == other.m_duration
           && m_fromValue == other.m_fromValue && m_toValue == other.m_toValue && m_easing == other.m_easing
           && m_foreground == other.m_foreground && m_relative == other.m_relative && m_shader == other.m_shader;
}
