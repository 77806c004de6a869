SELECT Features.Feature
FROM PropertyFeatures
INNER JOIN Features ON Features.FeatureID = PropertyFeatures.FeatureID
WHERE PropertyFeatures.PropertyID = :PropertyID
ORDER BY Features.Feature
